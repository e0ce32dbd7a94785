// Checks that a run's tables say what its report says: every value the report prints, printed
// again from the table with the report's own format, is the report's text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zelvora::testing {

// A table read back: the header's names and each row's fields by name.
struct ParsedTable {
    std::vector<std::string> columns;
    std::vector<std::map<std::string, std::string>> rows;
};

inline std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

inline ParsedTable parseTable(const std::string& text) {
    ParsedTable table;
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line)) return table;
    table.columns = splitTabs(line);
    while (std::getline(lines, line)) {
        const std::vector<std::string> fields = splitTabs(line);
        EXPECT_EQ(fields.size(), table.columns.size()) << line;
        std::map<std::string, std::string> row;
        for (std::size_t c = 0; c < fields.size() && c < table.columns.size(); ++c) row[table.columns[c]] = fields[c];
        table.rows.push_back(row);
    }
    return table;
}

// The field as a number; NA is a NaN, or `na` where the report prints something else for it.
inline double value(const std::string& field, double na = std::nan("")) {
    return field == "NA" ? na : std::strtod(field.c_str(), nullptr);
}

// A single-precision column (a point, a threshold) read back as the float it was written from,
// and widened as printf widens the report's float; NA as for value().
inline double floatValue(const std::string& field, double na = std::nan("")) {
    return field == "NA" ? na : static_cast<double>(std::strtof(field.c_str(), nullptr));
}

inline std::string printed(const char* format, double a, double b = 0, double c = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

inline void expectInReport(const std::string& report, const std::string& text) {
    EXPECT_NE(report.find(text), std::string::npos) << "not in the report: \"" << text << "\"";
}

// The sites table against the report: each site's share, Fst(w) and theta, the overall theta of
// its theta components, and, when the permutation columns are there, the permutation report's
// rows and experimentwise thresholds. A site without a polymorphic allele (NA for fst_w) is
// printed as 0.0000 everywhere in the report, its share too unless no site varies (nan).
inline void expectSitesTableMatchesReport(const std::string& sitesText, const std::string& report) {
    const ParsedTable table = parseTable(sitesText);
    ASSERT_FALSE(table.columns.empty());
    const bool permutation =
        std::find(table.columns.begin(), table.columns.end(), "fst_w_perm_95") != table.columns.end();
    double totalFst = 0;
    for (const auto& row : table.rows) totalFst += value(row.at("fst_w"), 0);
    double sumA = 0, sumABC = 0;
    for (const auto& row : table.rows) {
        const double position = value(row.at("position"));
        SCOPED_TRACE("position " + row.at("position"));
        const bool varies = row.at("fst_w") != "NA";
        const double fixed = varies ? std::nan("") : 0; // what the report prints for an NA
        expectInReport(report, printed("\nThis site accounts for %.1f %% of overall variation",
                                       value(row.at("fst_w_share_pct"), varies || totalFst == 0 ? std::nan("") : 0)));
        expectInReport(report, printed("\n                                                   %8.4f%8.4f",
                                       value(row.at("fst_w"), fixed), value(row.at("theta"), fixed)));
        if (row.at("theta_a") != "NA") {
            sumA += value(row.at("theta_a"));
            sumABC += value(row.at("theta_a")) + value(row.at("theta_b")) + value(row.at("theta_c"));
        }
        if (!permutation) continue;
        char line[256];
        std::snprintf(line, sizeof line, "\n   %4i    %8.4f       %8.4f   %8.4f\n", static_cast<int>(position),
                      value(row.at("fst_w"), fixed), floatValue(row.at("fst_w_perm_95"), fixed),
                      floatValue(row.at("fst_w_perm_99"), fixed));
        expectInReport(report, line);
        std::snprintf(line, sizeof line, "\n   %4i    %8.4f       %8.4f   %8.4f\n", static_cast<int>(position),
                      value(row.at("theta"), fixed), floatValue(row.at("theta_perm_95"), fixed),
                      floatValue(row.at("theta_perm_99"), fixed));
        expectInReport(report, line);
        // NA stands for the report's -1.0000 here: no maximum rose above the start.
        expectInReport(report, printed("Threshold for a=5%%  %8.4f   %8.4f\n",
                                       floatValue(row.at("fst_w_experimentwise_95"), -1),
                                       floatValue(row.at("theta_experimentwise_95"), -1)));
        expectInReport(report, printed("Threshold for a=1%%  %8.4f   %8.4f\n",
                                       floatValue(row.at("fst_w_experimentwise_99"), -1),
                                       floatValue(row.at("theta_experimentwise_99"), -1)));
    }
    // The overall theta is the components' sums over the sites where they are defined.
    const double overallTheta = sumABC == 0 ? std::nan("") : sumA / sumABC;
    const std::size_t average = report.find("Average over all segregating sites: ");
    ASSERT_NE(average, std::string::npos);
    EXPECT_EQ(report.substr(average + 44, 8), printed("%8.4f", overallTheta));
}

// The alleles table against the report's allele lines, in order: where the table has NA the
// report prints 0.0000 for what was not computed, or nan for a theta the data leave undefined.
inline void expectAllelesTableMatchesReport(const std::string& allelesText, const std::string& report) {
    const ParsedTable table = parseTable(allelesText);
    ASSERT_GE(table.columns.size(), 9u);
    std::size_t from = 0;
    for (const auto& row : table.rows) {
        SCOPED_TRACE("position " + row.at("position") + " allele " + row.at("allele"));
        const bool varies = row.at("chi_square") != "NA";
        std::string line = "\n " + row.at("allele");
        char fields[256];
        std::snprintf(fields, sizeof fields, " %8.4f %8.4f(%2.0f) %8.4f %8.4f %8.4f", value(row.at("pbar")),
                      value(row.at("chi_square"), 0), value(row.at("df")), value(row.at("prob"), 0),
                      value(row.at("fst"), 0), value(row.at("theta"), varies ? std::nan("") : 0));
        line += fields;
        for (std::size_t c = 9; c < table.columns.size(); ++c)
            line += printed("%8.4f", value(row.at(table.columns[c]), 0));
        const std::size_t at = report.find(line, from);
        EXPECT_NE(at, std::string::npos) << "not in the report after byte " << from << ": \"" << line << "\"";
        if (at != std::string::npos) from = at + line.size();
    }
}

} // namespace zelvora::testing
