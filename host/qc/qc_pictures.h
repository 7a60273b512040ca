// The pictures of vesk qc, drawn on the plot canvas (PNG, SVG or PDF; Linux
// only, like plot): a channel's PPSD (the share of its windows in each dB
// bin of each period bin, 0 to 30 % as ObsPy shows it, with the mode and
// the median, Peterson's two models when the densities are accelerations,
// periods in seconds across), and a campaign's stations against its days,
// each day coloured by the lowest availability of the station's channels,
// with clipped and dead days marked. Both answer the picture's bytes, so
// that a server can send them as they are.
#pragma once

#include <string>
#include <vector>

#include "canvas.h"
#include "qc_run.h"

namespace vesk::qc {

// Empty, with `error`, when cairo fails.
std::string ppsd_picture(const CHANNEL_QC& channel, plot::PICTURE_FORMAT format, std::string& error);

std::string campaign_picture(const std::vector<STATION_QC>& stations, int64_t first_day, int64_t last_day,
                             plot::PICTURE_FORMAT format, std::string& error);

}  // namespace vesk::qc
