/*
 * Turns a text file of populations into a full matrix of the distances between them.
 * readDistanceFile cuts the text into numbered lines of fields, then the header's words choose
 * between readCoordinates, which computes the distances, and readMatrix, which takes them as
 * written. Both fill the caller's table while they check, so its content counts only when the
 * result is true. The first failure ends the reading and comes back as false with one line of text
 * in fault.
 */
#include "ibd/distance_file.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <numbers>

namespace zelvora {

namespace {

// The Earth's mean radius (IUGG), in km.
constexpr double EARTH_RADIUS_KM = 6371.0088;
// Symmetry is asked of the numbers as written, to the rounding of their text.
constexpr double SYMMETRY_TOLERANCE = 1e-9;

// number counts the file's lines from 1, those passed over included, so that a fault points at the
// line an editor shows. readDistanceFile stores no line without fields, which lets the readers
// take fields[0] without asking.
struct Line {
    int number;
    std::vector<std::string> fields;
};

// Runs of separators count as one, so no field is ever empty: "A\t1  2\r" gives A, 1 and 2, and a
// blank line gives an empty vector.
std::vector<std::string> fieldsOf(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r')) ++at;
        const std::size_t start = at;
        while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\r') ++at;
        // Blanks at the end of the text leave at equal to start, which must not add an empty
        // field.
        if (at > start) fields.push_back(text.substr(start, at - start));
    }
    return fields;
}

bool failAt(std::string& fault, int line, const std::string& reason) {
    fault = "line " + std::to_string(line) + ": " + reason;
    return false;
}

// The whole text must be the number: end has to reach the terminator, so "12km" is refused. "nan"
// and "inf" are words strtod accepts, hence the isfinite test.
bool numberOf(const std::string& text, double& value) {
    // strtod sets errno on a range error such as 1e999 but never clears it, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && errno != ERANGE && std::isfinite(value);
}

bool addName(DistanceTable& table, const std::string& name, int line, std::string& fault) {
    for (const std::string& known : table.name)
        if (known == name) return failAt(fault, line, "the population " + name + " is given twice");
    table.name.push_back(name);
    return true;
}

// The header holds names only, with no cell above the column of row names, so a row has one field
// more than the header. table.kind keeps its default, "matrix".
bool readMatrix(const std::vector<Line>& lines, DistanceTable& table, std::string& fault) {
    for (const std::string& name : lines[0].fields)
        if (!addName(table, name, lines[0].number, fault)) return false;
    const int count = static_cast<int>(table.name.size());
    table.count = count;
    table.distance.assign(static_cast<std::size_t>(count) * static_cast<std::size_t>(count), 0.0);
    const int rows = static_cast<int>(lines.size()) - 1;
    // Rows beyond the header's count are not read here, since they have no place in
    // table.distance; the count check after the loop reports the first of them, or the last line
    // present when rows are missing.
    for (int p1 = 0; p1 < std::min(rows, count); ++p1) {
        const Line& line = lines[static_cast<std::size_t>(p1) + 1];
        if (static_cast<int>(line.fields.size()) != count + 1)
            return failAt(fault, line.number,
                          "the matrix is not square: a name and " + std::to_string(count) + " distances expected");
        if (line.fields[0] != table.name[static_cast<std::size_t>(p1)])
            return failAt(fault, line.number, "the row of " + table.name[static_cast<std::size_t>(p1)] +
                                                  " expected, in the header's order, not " + line.fields[0]);
        for (int p2 = 0; p2 < count; ++p2) {
            // Row by row from 0: with 3 populations, row 1 and column 2 land in element 1 * 3 + 2
            // = 5.
            double& d = table.distance[static_cast<std::size_t>(p1 * count + p2)];
            const std::string& text = line.fields[static_cast<std::size_t>(p2) + 1];
            const std::string& other = table.name[static_cast<std::size_t>(p2)];
            if (!numberOf(text, d)) return failAt(fault, line.number, "the distance to " + other + " is not a number");
            if (d < 0) return failAt(fault, line.number, "the distance to " + other + " is negative");
            if (p1 == p2 && d != 0) return failAt(fault, line.number, "the distance of " + other + " to itself is not 0");
            // Only below the diagonal, where the mirrored cell belongs to a row already read. The
            // tolerance is relative: 1000 km may differ by about 0.000001 km, and two zeros pass
            // because 0 > 0 is false.
            if (p2 < p1) {
                const double mirror = table.distance[static_cast<std::size_t>(p2 * count + p1)];
                if (std::fabs(d - mirror) > SYMMETRY_TOLERANCE * std::max(std::fabs(d), std::fabs(mirror)))
                    return failAt(fault, line.number, "the matrix is not symmetric: the distance to " + other +
                                                          " is " + text + " here and another in its row");
            }
        }
    }
    // The rows first, each fault at its line; then their count.
    if (rows != count)
        return failAt(fault, lines[static_cast<std::size_t>(rows < count ? rows : count + 1)].number,
                      "the matrix is not square: " + std::to_string(count) + " populations in the header, " +
                          std::to_string(rows) + " rows");
    return true;
}

// a is x or the latitude, b is y or the longitude, as degrees says. A name joins the table only
// after its line has passed, so x, y and table.name stay in step and share one index.
bool readCoordinates(const std::vector<Line>& lines, bool degrees, DistanceTable& table, std::string& fault) {
    std::vector<double> x, y;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        const Line& line = lines[l];
        if (line.fields.size() != 3) return failAt(fault, line.number, "a population and its two coordinates expected");
        double a = 0, b = 0;
        if (!numberOf(line.fields[1], a) || !numberOf(line.fields[2], b))
            return failAt(fault, line.number, "the coordinates of " + line.fields[0] + " are not numbers");
        if (degrees && (a < -90 || a > 90))
            return failAt(fault, line.number, "the latitude of " + line.fields[0] + " is out of range (-90 to 90)");
        if (degrees && (b < -180 || b > 180))
            return failAt(fault, line.number, "the longitude of " + line.fields[0] + " is out of range (-180 to 180)");
        if (!addName(table, line.fields[0], line.number, fault)) return false;
        x.push_back(a);
        y.push_back(b);
    }
    const int count = static_cast<int>(table.name.size());
    table.count = count;
    table.kind = degrees ? "great-circle" : "Euclidean";
    table.distance.assign(static_cast<std::size_t>(count) * static_cast<std::size_t>(count), 0.0);
    for (int p1 = 0; p1 < count; ++p1)
        for (int p2 = 0; p2 < count; ++p2) {
            const std::size_t a = static_cast<std::size_t>(p1), b = static_cast<std::size_t>(p2);
            table.distance[a * static_cast<std::size_t>(count) + b] =
                degrees ? greatCircleKm(x[a], y[a], x[b], y[b]) : std::hypot(x[a] - x[b], y[a] - y[b]);
        }
    return true;
}

} // namespace

// A longitude difference across the 180 degree meridian needs no wrapping, because the squared
// sine of half of it is the same: on the equator, 179 and -179 give about 222 km, the length of 2
// degrees.
double greatCircleKm(double latitude1, double longitude1, double latitude2, double longitude2) {
    constexpr double radians = std::numbers::pi / 180.0;
    const double dLat = (latitude2 - latitude1) * radians, dLon = (longitude2 - longitude1) * radians;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(latitude1 * radians) * std::cos(latitude2 * radians) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can lift the root just above 1 for opposite points, where asin would give NaN;
    // capped at 1 it gives half the circumference, about 20015 km.
    return 2.0 * EARTH_RADIUS_KM * std::asin(std::min(1.0, std::sqrt(h)));
}

bool readDistanceFile(const std::string& path, DistanceTable& table, std::string& fault) {
    table = DistanceTable{};
    std::error_code error;
    // Asked first because some platforms open a folder as a stream and fail only on reading. The
    // form with an error code does not throw; a path that cannot be examined goes on to the open
    // below.
    if (std::filesystem::is_directory(path, error)) {
        fault = "it is a folder";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        fault = std::string("it cannot be opened: ") + std::strerror(errno);
        return false;
    }
    std::vector<Line> lines;
    std::string text;
    for (int number = 1; std::getline(file, text); ++number) {
        // A spreadsheet's UTF-8 export may start with a byte-order mark.
        if (number == 1 && text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
        // numberOf works on a C string and would stop at the NUL, taking the digits before it for
        // the whole field.
        if (text.find('\0') != std::string::npos) return failAt(fault, number, "a NUL byte");
        std::vector<std::string> fields = fieldsOf(text);
        if (fields.empty() || fields[0][0] == '#') continue;
        lines.push_back({number, std::move(fields)});
    }
    // getline ends the loop in the same way at the end of the file and on a read error; only bad()
    // tells them apart, and without it a partly read file could pass for a complete one.
    if (file.bad()) {
        fault = "it cannot be read";
        return false;
    }
    if (lines.empty()) {
        fault = "it holds no population";
        return false;
    }
    const std::vector<std::string>& header = lines[0].fields;
    // The match is exact, case included. Any other header is taken as a list of population names,
    // so a misspelt "Population x y" is read as a matrix of three populations.
    if (header.size() == 3 && header[0] == "population" && header[1] == "x" && header[2] == "y")
        return readCoordinates(lines, false, table, fault);
    if (header.size() == 3 && header[0] == "population" && header[1] == "latitude" && header[2] == "longitude")
        return readCoordinates(lines, true, table, fault);
    return readMatrix(lines, table, fault);
}

} // namespace zelvora
