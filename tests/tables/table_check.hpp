// Loads a table with Python's csv module (check_table.py), as a user would.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace zelvora::testing {

// The columns of the sites table, each as "name:type",, with or without the permutation columns.
inline std::vector<std::string> sitesTableColumns(bool permutationRan) {
    std::vector<std::string> columns = {"site:int",          "position:int",          "fst_w:real",
                                        "theta:real",        "fst_w_share_pct:real",  "theta_a:real",
                                        "theta_b:real",      "theta_c:real",          "n_scored:int",
                                        "missing_fraction:real", "maf:real"};
    if (permutationRan)
        for (const char* name : {"fst_w_perm_95", "fst_w_perm_99", "theta_perm_95", "theta_perm_99", "fst_w_p",
                                 "theta_p", "fst_w_q", "theta_q", "fst_w_p_experimentwise", "theta_p_experimentwise",
                                 "fst_w_experimentwise_95", "fst_w_experimentwise_99", "theta_experimentwise_95",
                                 "theta_experimentwise_99"})
            columns.push_back(std::string(name) + ":real");
    return columns;
}

inline std::vector<std::string> allelesTableColumns() {
    return {"site:int", "position:int", "allele:allele", "pbar:real", "chi_square:real", "df:int",
            "prob:real", "fst:real", "theta:real", "freq:freq"};
}

// The exit status of check_table.py on the table; 0 when it loads with the expected
// columns and every value of its type.
inline int checkTableWithPython(const std::string& table, const std::vector<std::string>& columns) {
    std::string command = std::string("'") + ZELVORA_PYTHON + "' '" + ZELVORA_TABLE_CHECK + "' '" + table + "'";
    for (const std::string& column : columns) command += " '" + column + "'";
    command += " >/dev/null";
    const int status = std::system(command.c_str());
    return status == -1 ? -1 : WEXITSTATUS(status);
}

} // namespace zelvora::testing
