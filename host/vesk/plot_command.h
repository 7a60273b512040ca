// `vesk plot`: quick-look pictures of recordings, stacked trace panels or
// a day plot, as PNG, SVG or PDF. Linux-only (it draws through cairo).
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "amplitude_units.h"
#include "command.h"
#include "window_options.h"

namespace vesk::tool {

struct PLOT_OPTIONS {
    std::vector<std::string> files;
    std::string output;
    WINDOW_TEXT window;  // UTC date-times
    int width = 1200;
    std::optional<int> height;              // default: from the panels or rows
    bool reals = false;                     // --reals: the same as --units reals
    std::optional<plot::AMPLITUDE_UNITS> units;  // --units; none: counts, or the host's values with --reals
    std::vector<std::string> stations_files;  // --stations: StationXML or station text, where ground units come from
    std::string stations_file;              // one more such file, for callers that name a single one
    bool day = false;
    std::optional<int> channel;             // 1-based
    int row_minutes = 15;
    std::optional<double> scale;            // of a day plot, in the units drawn
    bool force = false;
    streams::NAME_OPTIONS names;
};

// Draws the picture; answers the exit status (2 for a usage error, 1 when a
// file could not be read or the picture not written).
int run_plot(const PLOT_OPTIONS& options);

COMMAND add_plot_command(CLI::App& vesk);

}  // namespace vesk::tool
