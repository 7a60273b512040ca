// The samples the page's views are drawn from: the spans of the selected
// streams within a window, found in the index, their blocks located in the
// station's files by their rows in the index, reading only their own heads,
// and their samples read in large pieces on several threads, straight into
// per-column envelopes, or as values (filtered each span on its own, with a
// margin read on each side) for the spectra. The marks of a view's columns
// (gaps, overlaps, questionable times) come from the index alone. Minima
// and maxima do not depend on which thread read what; sums are merged in
// the order of the pieces, so no answer depends on the thread count.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "amplitude.h"
#include "butterworth.h"
#include "envelope.h"
#include "picture_source.h"
#include "serve_index.h"

namespace vesk::serve {

// A span of the index within a window: blocks of one station with one
// channel count and rate, and the selected streams it holds.
struct WINDOW_SPAN {
    int station = 0;                            // into SERVE_INDEX::stations
    std::size_t first_block = 0, last_block = 0;  // into the station's blocks
    int32_t frames = 0;                         // samples per channel of each block
    int channels = 0;                           // of each block
    int64_t samples = 0;                        // of the whole span, per channel
    int64_t first = 0, end = 0;                 // its samples in the window: first .. end
    int64_t start_us = 0;                       // of its first sample
    std::vector<std::pair<int, int>> parts;     // (slot, channel of its blocks) of each stream it holds

    double rate_hz() const { return frames / 60.0; }
};

// What a request reads: the streams (slots, into SERVE_INDEX::streams) and
// their spans with samples in [start_us, end_us), by start time.
struct WINDOW_PLAN {
    int64_t start_us = 0, end_us = 1;
    std::vector<int> streams;
    std::vector<WINDOW_SPAN> spans;
    std::vector<int64_t> samples;  // per slot: its samples in the window

    int64_t total_samples() const;
};

WINDOW_PLAN plan_window(const SERVE_INDEX& index, const std::vector<int>& streams, int64_t start_us, int64_t end_us);

// How many of a span's samples (blocks first_block .. last_block of the
// station, `frames` each) lie before `time_us`, as plot::frame_time places them.
int64_t span_samples_before(const INDEX_STATION& station, std::size_t first_block, std::size_t last_block,
                            int32_t frames, int64_t time_us);

// The time of sample `sample` of a span.
int64_t span_sample_time(const INDEX_STATION& station, const WINDOW_SPAN& span, int64_t sample);

// The MARK bits of each column of `grid` for one stream, from the index:
// data where its spans lie, gaps and overlaps between its consecutive
// spans (as the stream clock judges them), questionable where a block's
// time was counted. A gap or overlap narrower than a column marks the
// column it falls in.
std::vector<uint8_t> stream_marks(const SERVE_INDEX& index, const INDEX_STREAM& stream, const plot::ENVELOPE& grid);

// A filter for a read: the design, and the sections and margins per rate
// (frames per block), made by prepare_filter.
struct WINDOW_FILTER {
    signal::FILTER_DESIGN design;
    std::vector<std::pair<int32_t, std::vector<signal::SECTION>>> sections;  // per rate
    std::vector<std::pair<int32_t, int64_t>> margins;                         // samples, per rate

    const std::vector<signal::SECTION>& sections_of(int32_t frames) const;
    int64_t margin_of(int32_t frames) const;
};

// The longest margin a filtered read takes on each side, in samples.
constexpr int64_t most_margin_samples = 262144;

// Designs the filter for every rate of the plan's spans; false with
// `problem` set (naming the parameter and the stream) when a rate cannot
// take it.
bool prepare_filter(const SERVE_INDEX& index, const WINDOW_PLAN& plan, const signal::FILTER_DESIGN& design,
                    WINDOW_FILTER& filter, std::string& problem);

// Per slot, the envelope of `columns` columns across the window (one
// channel), and with `keep_points[slot]` every sample of the window with
// the index of each sample that begins a line. With amplitudes, per slot
// what a day plot takes its scale and its rows' levels from, as vesk plot
// reads them: the histogram of |value - level| (the level: the mean of the
// slot's first block in the window) and per column the sum and the number
// of its values.
struct WINDOW_ENVELOPES {
    std::vector<plot::ENVELOPE> envelopes;
    std::vector<std::vector<plot::POINT>> points;
    std::vector<plot::AMPLITUDE_HISTOGRAM> histograms;
    std::vector<std::vector<int64_t>> sums, samples;
};

// Reads the plan's samples into envelopes, through `filter` when given
// (values rounded to counts), with `amplitudes` their amplitudes too.
// False with `error` set when a file cannot be read or changed since the
// index was made.
bool read_envelopes(const SERVE_INDEX& index, const WINDOW_PLAN& plan, int columns,
                    const std::vector<bool>& keep_points, const WINDOW_FILTER* filter, bool amplitudes, int threads,
                    WINDOW_ENVELOPES& result, std::string& error);

// A piece of reading for value consumers: samples first .. end of a span
// (whose values reach `extra` further where the span has them).
struct VALUE_TASK {
    std::size_t span = 0;
    int64_t first = 0, end = 0;
};

// Splits each span's range first .. end (given per span) into tasks of at
// most `most` samples.
std::vector<VALUE_TASK> chunk_tasks(const std::vector<std::pair<int64_t, int64_t>>& ranges, int64_t most);

// Gets the values of a task for one part (stream) of its span: values[0]
// is sample `first` of the span, `count` of them (the task's samples and up
// to `extra` beyond), filtered when a filter is given.
// `thread` (below `threads`) says which thread calls: each task's parts
// are given on one thread, one after the other.
using VALUE_CONSUMER = std::function<void(std::size_t thread, std::size_t task, const WINDOW_SPAN& span,
                                          std::size_t part, int64_t first, const double* values, int64_t count)>;

bool read_values(const SERVE_INDEX& index, const WINDOW_PLAN& plan, const std::vector<VALUE_TASK>& tasks,
                 int64_t extra, const WINDOW_FILTER* filter, int threads, const VALUE_CONSUMER& consume,
                 std::string& error);

// The spectrogram of one stream's window (a plan of one slot): `columns`
// columns across the window, each the mean power of up to 32 Hann frames
// of `window` samples placed in it, as whole dB of the power spectral
// density (re 1 count^2/Hz, -999 for none), at the rate of the window's
// first sample; spans at other rates are left out.
struct WINDOW_SPECTROGRAM {
    int32_t frames = 0;  // the rate read, as samples per block
    int window = 0, columns = 0, rows = 0;
    std::vector<double> frequencies_hz;  // per row, 0 to the Nyquist frequency
    std::vector<int64_t> times_us;       // per column, its middle
    std::vector<int> frame_counts;       // per column
    std::vector<int32_t> power_db;       // rows x columns, row after row; no_power where a column has no frame

    double rate_hz() const { return frames / 60.0; }
};

constexpr int32_t no_power = std::numeric_limits<int32_t>::min();

bool read_spectrogram(const SERVE_INDEX& index, const WINDOW_PLAN& plan, int window, int columns,
                      const WINDOW_FILTER* filter, int threads, WINDOW_SPECTROGRAM& result, std::string& error);

}  // namespace vesk::serve
