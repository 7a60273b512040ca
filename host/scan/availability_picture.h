// The availability picture of a scan: one row per station (or per station
// and channel), time across on the UTC axis of the picture commands, a bar
// where there is data, blocks of questionable time, past the plug-in's reach
// and damaged stretches in colours of their own, gaps left open with a red
// mark under them and overlaps with a dark one above; a legend at the foot.
// PNG, SVG or PDF through the cairo canvas.
#pragma once

#include <string>
#include <vector>

#include "archive_scan.h"
#include "availability_colors.h"
#include "availability_rows.h"
#include "canvas.h"

namespace vesk::scan {

// A drawn picture and where its parts lie.
struct AVAILABILITY_PICTURE {
    std::string bytes;  // the PNG, SVG or PDF file
    int width = 0, height = 0;
    plot::TIME_AXIS axis;        // time across the bars
    std::vector<double> bar_top; // per row
    double bar_height = 0;
    std::vector<plot::DRAWN_TEXT> texts;  // every text drawn
};

// Draws the rows `width` pixels wide (points in SVG and PDF); the height
// follows from the rows. False with `error` set when cairo fails.
bool draw_availability(const AVAILABILITY& availability, plot::PICTURE_FORMAT format, int width,
                       AVAILABILITY_PICTURE& picture, std::string& error);

struct PICTURE_OPTIONS {
    std::string path;           // its extension names the format
    bool channel_rows = false;  // a row per station and channel
    int width = 1200;
    bool force = false;         // replace an existing file
};

// Draws the scan's picture and writes it by the tools' output rules.
bool write_availability_picture(const ARCHIVE_SCAN& scan, const PICTURE_OPTIONS& options, std::string& error);

}  // namespace vesk::scan
