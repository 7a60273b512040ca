// Peterson's (1993, USGS Open-File Report 93-322) new low and high noise
// models: acceleration power spectral density in dB re 1 (m/s^2)^2/Hz as
// pieces dB(T) = A + B log10(T) over periods from 0.1 s to 100000 s, the
// curves every PPSD is read against.
#pragma once

namespace vesk::qc {

constexpr double model_shortest_period_s = 0.1;
constexpr double model_longest_period_s = 100000;

// The models at period `period_s`; NaN outside 0.1 s .. 100000 s.
double low_noise_db(double period_s);
double high_noise_db(double period_s);

}  // namespace vesk::qc
