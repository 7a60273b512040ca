// Distances on the Earth between two places given by latitude and
// longitude in degrees: the station service's radius queries and the
// metadata checks' channel-to-station distance.
#pragma once

namespace vesk {

// The great-circle distance in degrees of arc.
double great_circle_degrees(double latitude_a, double longitude_a, double latitude_b, double longitude_b);

// The same in kilometres, on a sphere of the Earth's mean radius.
double great_circle_km(double latitude_a, double longitude_a, double latitude_b, double longitude_b);

}  // namespace vesk
