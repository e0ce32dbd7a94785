// The distances between populations a user gives for the test of isolation by distance: a
// square matrix with the populations' names, or a table of each population's coordinates from
// which the distances are made.
//
//   matrix:       a header of the populations' names, then one row per population, its name and
//                 its distance to each population of the header (zero to itself, symmetric);
//   x y:          "population x y", then "NAME X Y" per population: Euclidean distances;
//   latitude:     "population latitude longitude", then "NAME LAT LON" in degrees: great-circle
//                 distances in km on a sphere of the Earth's mean radius.
//
// Fields are separated by tabs or blanks (a CR before the line feed too); blank lines and lines
// starting with # are passed over, and a byte-order mark before the first line.
#pragma once

#include <string>
#include <vector>

namespace zelvora {

struct DistanceTable {
    std::vector<std::string> name;   // [p] from 0, in the file's order
    std::vector<double> distance;    // [p * count + q]
    int count = 0;
    const char* kind = "matrix";     // "matrix", "Euclidean" or "great-circle"
};

// Reads and checks the file. False, with one line in `fault` naming the file's line where it
// can ("line 4: the distance to Lofoten is negative"), when it cannot be opened or read, a line
// has the wrong number of fields, a number is not one, a distance is negative or not finite, the
// matrix is not square or not symmetric or its diagonal is not zero, a coordinate is out of range
// (latitude -90..90, longitude -180..180) or a population comes twice.
bool readDistanceFile(const std::string& path, DistanceTable& table, std::string& fault);

// The great-circle distance in km of two points given in degrees (the haversine formula).
double greatCircleKm(double latitude1, double longitude1, double latitude2, double longitude2);

} // namespace zelvora
