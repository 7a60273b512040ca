// Great-circle distances by the haversine formula.
#include "great_circle.h"

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {
// Works out the haversine of the angle between two places given in degrees, turns it back into an
// arc in degrees, and scales that arc to kilometres.
constexpr double radians = 3.14159265358979323846 / 180;
constexpr double earth_radius_km = 6371.0;
}  // namespace

double great_circle_degrees(double latitude_a, double longitude_a, double latitude_b, double longitude_b) {
    const double half_latitude = std::sin((latitude_b - latitude_a) * radians / 2);
    const double half_longitude = std::sin((longitude_b - longitude_a) * radians / 2);
    const double h = half_latitude * half_latitude +
                     std::cos(latitude_a * radians) * std::cos(latitude_b * radians) * half_longitude * half_longitude;
    // Rounding can lift h slightly above 1 for opposite places, where asin would return NaN; the
    // cap gives 180 degrees instead.
    return 2 * std::asin(std::sqrt(std::min(1.0, h))) / radians;
}

double great_circle_km(double latitude_a, double longitude_a, double latitude_b, double longitude_b) {
    return great_circle_degrees(latitude_a, longitude_a, latitude_b, longitude_b) * radians * earth_radius_km;
}

}  // namespace vesk
