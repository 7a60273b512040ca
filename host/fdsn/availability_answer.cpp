// fdsnws-availability answers from the index: rows of cut spans, joined as
// asked, ordered, limited and written in the format asked.
#include "availability_answer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fdsn_time.h"
#include "sample_times.h"

namespace vesk::serve {

namespace {

// Every record the server writes carries this quality.
constexpr char served_quality = 'D';

// A stretch of continuous samples as the answer lists it.
struct TIME_SPAN {
    int64_t start_us = 0;  // its first sample
    int64_t end_us = 0;    // just after its last sample
    int64_t last_us = 0;   // its last sample: where a dataselect request for it ends
};

// What divides the rows: a stream's codes, then its quality and rate unless
// merged away.
struct ROW_KEY {
    std::string network, station, location, channel;
    char quality = 0;    // 0 when merged
    int32_t frames = 0;  // the rate is frames / 60 Hz; 0 when merged

    // Codes come first, so the map in selected_rows keeps a channel's rows side by side, parted by
    // quality and then rate.
    auto tied() const { return std::tie(network, station, location, channel, quality, frames); }
    // Leaves out quality and rate, so that request_document can gather rows differing in those
    // into one stream.
    auto codes() const { return std::tie(network, station, location, channel); }
    bool operator<(const ROW_KEY& other) const { return tied() < other.tied(); }
};

// A row of the answer with its spans. selected_rows makes a row only when it has a span to put in
// it, so spans is not empty, and the methods below take front() on that ground.
struct ROW {
    ROW_KEY key;
    std::vector<TIME_SPAN> spans;  // by start, then end
    int64_t updated_us = 0;        // the latest update of the streams in it
    bool restricted = false;       // its channel needs a login

    // Right only once the spans are sorted by start, as selected_rows leaves them.
    int64_t earliest_us() const { return spans.front().start_us; }
    // The spans are ordered by start, so the last one need not end last: with 0 to 100 and 20 to
    // 50 the latest end is 100, from the first.
    int64_t latest_us() const {
        int64_t latest = spans.front().end_us;
        for (const TIME_SPAN& span : spans) latest = std::max(latest, span.end_us);
        return latest;
    }
    // Like latest_us, but gives the time of a real sample, which the request format needs as the
    // end of its window.
    int64_t latest_sample_us() const {
        int64_t latest = spans.front().last_us;
        for (const TIME_SPAN& span : spans) latest = std::max(latest, span.last_us);
        return latest;
    }
};

// One line of a /query answer.
struct LISTED_SPAN {
    // Points into the caller's vector of rows, which must stay unchanged while the list is in use.
    const ROW* row = nullptr;
    TIME_SPAN span;
};

// Since one quality is served, the filter passes or fails the query as a whole: an empty list, a
// 'D' or a wildcard selects everything, while a list of just 'M' selects nothing.
bool quality_selected(const std::vector<char>& qualities) {
    if (qualities.empty()) return true;
    return std::any_of(qualities.begin(), qualities.end(),
                       [](char quality) { return quality == served_quality || quality == '*' || quality == '?'; });
}

// The time of the last sample of `span` at or before `at_us`, where one
// such sample is known to exist. Sample times grow through a span's blocks,
// so the block holding it is the last one starting at or before `at_us`.
int64_t last_sample_at_or_before(const INDEX_STATION& station, const INDEX_SPAN& span, int64_t at_us) {
    // last_block is itself part of the span, hence the + 1 for the end of the search. The result
    // is the first block that starts after at_us.
    const std::size_t later = station.blocks.first_where(
        span.first_block, span.last_block + 1, [at_us](const INDEX_BLOCK& block) { return block.time_us > at_us; });
    // When even the first block starts after at_us, there is no block to step back to within the
    // span, so the first one is used.
    const INDEX_BLOCK block = station.blocks[later > span.first_block ? later - 1 : span.first_block];
    // Finds the first sample strictly after at_us and steps back one. At 6000 frames (100 Hz, 10
    // ms apart) and 25 ms into the block, the first sample after is number 3, so the answer is
    // number 2, at 20 ms. The max keeps the block's first sample when there is none before.
    const int64_t after = streams::first_sample_at_or_after(block.time_us, span.frames, at_us + 1);
    return block.time_us + streams::sample_offset_us(std::max<int64_t>(after - 1, 0), span.frames);
}

// Joins the spans (sorted by start) that overlap, when asked, and those
// separated by at most `gap_us`, when given (overlapping and touching ones
// included).
void join_spans(std::vector<TIME_SPAN>& spans, bool overlap, std::optional<int64_t> gap_us) {
    if (!overlap && !gap_us) return;
    std::vector<TIME_SPAN> joined;
    for (const TIME_SPAN& span : spans) {
        if (!joined.empty()) {
            TIME_SPAN& previous = joined.back();
            // end_us lies just after the last sample, so a span starting exactly there touches
            // without overlapping: 0 to 100 and 100 to 200 stay apart here, but a gap of 0 joins
            // them.
            const bool overlapping = overlap && span.start_us < previous.end_us;
            // For overlapping spans the difference is negative and passes any gap, so a given gap
            // joins them even when overlap is false.
            const bool bridged = gap_us && span.start_us - previous.end_us <= *gap_us;
            if (overlapping || bridged) {
                // The new span may lie wholly inside the previous one, so its end must not pull
                // the joined end back.
                previous.end_us = std::max(previous.end_us, span.end_us);
                previous.last_us = std::max(previous.last_us, span.last_us);
                continue;
            }
        }
        joined.push_back(span);
    }
    spans = std::move(joined);
}

// The rows of what `query` selects: every selected stream's spans cut to
// each line's window, spans without a sample left out.
std::vector<ROW> selected_rows(const SERVE_INDEX& index, const AVAILABILITY_QUERY& query,
                               std::optional<int64_t> gap_us, const RESTRICTION* restriction) {
    std::map<ROW_KEY, ROW> rows;
    if (!quality_selected(query.qualities)) return {};
    for (const INDEX_STREAM& stream : index.streams) {
        const INDEX_STATION& station = index.station_of(stream);
        const streams::STREAM_NAME& name = stream.name;
        // Without a restriction object all channels count as open.
        const bool restricted =
            restriction && restriction->closed(name.network, name.station, name.location, name.channel);
        if (restricted && !query.include_restricted) continue;
        for (const SELECTION_LINE& line : query.lines) {
            if (!line.streams.matches(name.network, name.station, name.location, name.channel)) continue;
            for (const INDEX_SPAN& span : stream.spans) {
                // Sample times are worked out from the rate, so a span without a positive one
                // cannot be placed in time.
                if (span.frames <= 0) continue;
                const CLIPPED_SPAN clipped = clip_span(station, span, line.start_us, line.end_us);
                if (clipped.samples == 0) continue;
                // A merged property is set to 0 in the key, so spans that differ only in it fall
                // into one row. Spans of 6000 and 3000 frames make two rows, or a single one when
                // sample rates are merged.
                ROW_KEY key{name.network, name.station, name.location, name.channel,
                            query.merge_quality ? char{0} : served_quality, query.merge_samplerate ? 0 : span.frames};
                // try_emplace gets a copy of the key, so the original is still whole when it is
                // moved into a new row below.
                auto [place, added] = rows.try_emplace(key);
                ROW& row = place->second;
                if (added) {
                    row.key = std::move(key);
                    row.updated_us = stream.updated_us;
                    // Set once for the row: the restriction is decided by the four codes, and
                    // these are the same for whatever else joins the row.
                    row.restricted = restricted;
                }
                row.updated_us = std::max(row.updated_us, stream.updated_us);
                // clipped.end_us is just past the last sample, so one microsecond less is the
                // latest moment still inside the span. The window's own end caps it too.
                const int64_t last_us =
                    last_sample_at_or_before(station, span, std::min(line.end_us, clipped.end_us - 1));
                row.spans.push_back({clipped.start_us, clipped.end_us, last_us});
            }
        }
    }
    std::vector<ROW> listed;
    for (auto& [key, row] : rows) {
        // Spans arrive stream by stream and line by line, not in time order; join_spans and
        // earliest_us both depend on this sort.
        std::sort(row.spans.begin(), row.spans.end(), [](const TIME_SPAN& a, const TIME_SPAN& b) {
            return std::tie(a.start_us, a.end_us) < std::tie(b.start_us, b.end_us);
        });
        // An extent answer reports how many spans a row has, so they are left unjoined there and
        // the count is that of the cut spans.
        if (!query.extent) join_spans(row.spans, query.merge_overlap, gap_us);
        listed.push_back(std::move(row));
    }
    return listed;
}

// How two rows compare under an order other than the default: by update
// time or by span count, ascending or descending; 0 when the order does not
// tell them apart (the default order then decides).
int order_compare(AVAILABILITY_ORDER order, const ROW& a, const ROW& b) {
    // The descending orders swap the two sides rather than negate the result. For a with 3 spans
    // and b with 5, timespancount gives -1 and puts a first; timespancount_desc compares 5 with 3,
    // gives 1 and puts b first.
    int64_t left = 0, right = 0;
    switch (order) {
    case AVAILABILITY_ORDER::nslc_time_quality_samplerate: return 0;
    case AVAILABILITY_ORDER::timespancount:
        left = static_cast<int64_t>(a.spans.size()), right = static_cast<int64_t>(b.spans.size());
        break;
    case AVAILABILITY_ORDER::timespancount_desc:
        left = static_cast<int64_t>(b.spans.size()), right = static_cast<int64_t>(a.spans.size());
        break;
    case AVAILABILITY_ORDER::latestupdate: left = a.updated_us, right = b.updated_us; break;
    case AVAILABILITY_ORDER::latestupdate_desc: left = b.updated_us, right = a.updated_us; break;
    }
    return left < right ? -1 : left > right ? 1 : 0;
}

// Six decimals with the trailing zeros dropped, keeping one digit after the point: 6000 frames
// give "100.0", 3 give "0.05" and 1 gives "0.016667".
std::string rate_text(int32_t frames) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", frames / 60.0);
    std::string rate = text;
    while (rate.size() > 1 && rate.back() == '0' && rate[rate.size() - 2] != '.') rate.pop_back();
    return rate;
}

// The unrounded number for JSON, where rate_text would give a string.
double rate_hz(int32_t frames) { return frames / 60.0; }

// The columns of the text and geocsv formats, which differ only in their
// delimiter, their header and how they write the empty location.
struct COLUMN {
    const char* name;
    const char* unit;
    const char* type;
};

// The order and the conditions here must match those in fields(), or values end up under the wrong
// heading. The units and types reach the output in geocsv alone.
std::vector<COLUMN> columns(const AVAILABILITY_QUERY& query) {
    std::vector<COLUMN> list = {{"Network", "unitless", "string"},
                                {"Station", "unitless", "string"},
                                {"Location", "unitless", "string"},
                                {"Channel", "unitless", "string"}};
    if (!query.merge_quality) list.push_back({"Quality", "unitless", "string"});
    if (!query.merge_samplerate) list.push_back({"SampleRate", "hertz", "float"});
    list.push_back({"Earliest", "ISO_8601", "datetime"});
    list.push_back({"Latest", "ISO_8601", "datetime"});
    if (query.extent || query.show_latest_update) list.push_back({"Updated", "ISO_8601", "datetime"});
    if (query.extent) {
        list.push_back({"TimeSpans", "unitless", "integer"});
        list.push_back({"Restriction", "unitless", "string"});
    }
    return list;
}

// Builds one line's values in the order of columns(). The times are passed in because a line
// covers a single span in a query answer but the whole row in an extent answer; the span count and
// update time come from the row either way.
std::vector<std::string> fields(const AVAILABILITY_QUERY& query, const ROW& row, int64_t earliest_us,
                                int64_t latest_us, const std::string& empty_location) {
    std::vector<std::string> list = {row.key.network, row.key.station,
                                     row.key.location.empty() ? empty_location : row.key.location, row.key.channel};
    if (!query.merge_quality) list.push_back(std::string(1, row.key.quality));
    if (!query.merge_samplerate) list.push_back(rate_text(row.key.frames));
    list.push_back(fdsn_time_text(earliest_us));
    list.push_back(fdsn_time_text(latest_us));
    if (query.extent || query.show_latest_update) list.push_back(fdsn_time_text(row.updated_us));
    if (query.extent) {
        list.push_back(std::to_string(row.spans.size()));
        list.push_back(row.restricted ? "RESTRICTED" : "OPEN");
    }
    return list;
}

std::string joined(const std::vector<std::string>& parts, char delimiter) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += delimiter;
        text += parts[i];
    }
    return text;
}

// The lines of the text or geocsv format; `lines` gives each row's
// earliest and latest time, one line each.
std::string table_document(const AVAILABILITY_QUERY& query,
                           const std::vector<std::tuple<const ROW*, int64_t, int64_t>>& lines) {
    const bool geocsv = query.format == AVAILABILITY_FORMAT::geocsv;
    const char delimiter = geocsv ? '|' : ' ';
    const std::vector<COLUMN> list = columns(query);
    std::vector<std::string> names, units, types;
    for (const COLUMN& column : list) {
        names.push_back(column.name);
        units.push_back(column.unit);
        types.push_back(column.type);
    }
    std::string text;
    // GeoCSV puts its units and types in '#' lines and then the names in a plain line; the text
    // format has one header line, with the '#' directly before the first name.
    if (geocsv) {
        text += "#dataset: GeoCSV 2.0\n#delimiter: |\n";
        text += "#field_unit: " + joined(units, '|') + "\n";
        text += "#field_type: " + joined(types, '|') + "\n";
        text += joined(names, '|') + "\n";
    } else {
        text += "#" + joined(names, ' ') + "\n";
    }
    // With a space as delimiter an empty location would vanish and shift the columns after it, so
    // text writes "--"; between '|' marks an empty field stays visible.
    for (const auto& [row, earliest_us, latest_us] : lines)
        text += joined(fields(query, *row, earliest_us, latest_us, geocsv ? "" : "--"), delimiter) + "\n";
    return text;
}

// The part of a JSON datasource that query and extent answers share; the callers append their own
// members. ordered_json writes members in the order they are set, so the order of these lines is
// the order in the answer.
nlohmann::ordered_json datasource(const AVAILABILITY_QUERY& query, const ROW& row) {
    nlohmann::ordered_json source;
    source["network"] = row.key.network;
    source["station"] = row.key.station;
    source["location"] = row.key.location;
    source["channel"] = row.key.channel;
    if (!query.merge_quality) source["quality"] = std::string(1, row.key.quality);
    if (!query.merge_samplerate) source["samplerate"] = rate_hz(row.key.frames);
    return source;
}

// The creation time is the caller's now_us, not a clock read here, so the same input gives the
// same text.
std::string json_document(const nlohmann::ordered_json& sources, int64_t now_us) {
    nlohmann::ordered_json root;
    root["created"] = fdsn_time_text(now_us);
    root["version"] = 1.0;
    root["datasources"] = sources;
    return root.dump() + "\n";
}

// Lines to POST to dataselect: for each stream, in the order the streams
// first appear, windows from a first sample to a last one, in time order,
// those that overlap joined so that no sample is asked for twice.
std::string request_document(const std::vector<std::tuple<const ROW*, int64_t, int64_t>>& windows) {
    // A vector rather than a map, to keep the order of first appearance. The keys are pointers
    // into the rows, which must outlive this call.
    std::vector<std::pair<const ROW_KEY*, std::vector<std::pair<int64_t, int64_t>>>> streams;
    for (const auto& [row, first_us, last_us] : windows) {
        // Compares codes alone: a channel's rows at two rates give one group of request lines, as
        // such a line has no place for a rate.
        auto stream = std::find_if(streams.begin(), streams.end(),
                                   [&](const auto& known) { return known.first->codes() == row->key.codes(); });
        if (stream == streams.end()) stream = streams.insert(streams.end(), {&row->key, {}});
        stream->second.emplace_back(first_us, last_us);
    }
    std::string text;
    for (auto& [key, spans] : streams) {
        // The windows come in the answer's order, which may be by update time or span count, while
        // the joining below compares a window just with the one before it.
        std::sort(spans.begin(), spans.end());
        std::vector<std::pair<int64_t, int64_t>> joined_windows;
        for (const auto& window : spans) {
            // Both ends are sample times and belong to the window, so one that starts on the
            // previous one's last sample shares that sample and is joined: 0 to 100 and 100 to 200
            // become 0 to 200.
            if (!joined_windows.empty() && window.first <= joined_windows.back().second)
                joined_windows.back().second = std::max(joined_windows.back().second, window.second);
            else
                joined_windows.push_back(window);
        }
        // The fields of a request line are separated by spaces, so an empty location has to be
        // spelled out.
        const std::string codes = key->network + " " + key->station + " " +
                                  (key->location.empty() ? "--" : key->location) + " " + key->channel + " ";
        for (const auto& [first_us, last_us] : joined_windows)
            text += codes + fdsn_time_text(first_us) + " " + fdsn_time_text(last_us) + "\n";
    }
    return text;
}

const char* content_type(AVAILABILITY_FORMAT format) {
    switch (format) {
    case AVAILABILITY_FORMAT::text: return "text/plain";
    case AVAILABILITY_FORMAT::geocsv: return "text/csv";
    case AVAILABILITY_FORMAT::json: return "application/json";
    case AVAILABILITY_FORMAT::request: return "text/plain";
    }
    return "text/plain";
}

// Writes the spans of all rows as one list, so that sorting and the limit work across rows. Fills
// in the body; the content type is set by answer_availability.
void answer_query(const AVAILABILITY_QUERY& query, const std::vector<ROW>& rows, int64_t now_us,
                  DOCUMENT& document) {
    std::vector<LISTED_SPAN> listed;
    for (const ROW& row : rows)
        for (const TIME_SPAN& span : row.spans) listed.push_back({&row, span});
    // The start time ranks before quality and rate, so the spans of a channel's rows at different
    // rates are interleaved by time instead of listed row by row.
    std::stable_sort(listed.begin(), listed.end(), [&](const LISTED_SPAN& a, const LISTED_SPAN& b) {
        if (const int order = order_compare(query.order, *a.row, *b.row); order != 0) return order < 0;
        const ROW_KEY &left = a.row->key, &right = b.row->key;
        return std::tie(left.network, left.station, left.location, left.channel, a.span.start_us, left.quality,
                        left.frames, a.span.end_us) < std::tie(right.network, right.station, right.location,
                                                               right.channel, b.span.start_us, right.quality,
                                                               right.frames, b.span.end_us);
    });
    // Cut after sorting, so the limit keeps the first spans of the order asked. It counts spans
    // here, not rows, and the cast relies on answer_availability having refused limits below 1.
    if (query.limit && static_cast<uint64_t>(*query.limit) < listed.size())
        listed.resize(static_cast<std::size_t>(*query.limit));

    switch (query.format) {
    case AVAILABILITY_FORMAT::text:
    case AVAILABILITY_FORMAT::geocsv: {
        std::vector<std::tuple<const ROW*, int64_t, int64_t>> lines;
        for (const LISTED_SPAN& entry : listed) lines.emplace_back(entry.row, entry.span.start_us, entry.span.end_us);
        document.body = table_document(query, lines);
        break;
    }
    case AVAILABILITY_FORMAT::json: {
        // Spans that follow each other in the order and share a row form one
        // datasource.
        nlohmann::ordered_json sources = nlohmann::ordered_json::array();
        // Compared with the previous entry's row alone, so a row can come up again: spans in the
        // order A, A, B, A make three datasources, the first with two timespans.
        const ROW* current = nullptr;
        for (const LISTED_SPAN& entry : listed) {
            if (entry.row != current) {
                nlohmann::ordered_json source = datasource(query, *entry.row);
                if (query.show_latest_update) source["updated"] = fdsn_time_text(entry.row->updated_us);
                source["timespans"] = nlohmann::ordered_json::array();
                sources.push_back(std::move(source));
                current = entry.row;
            }
            // Pushed onto an array, the braced pair becomes an inner array of two texts, start and
            // end.
            sources.back()["timespans"].push_back(
                {fdsn_time_text(entry.span.start_us), fdsn_time_text(entry.span.end_us)});
        }
        document.body = json_document(sources, now_us);
        break;
    }
    case AVAILABILITY_FORMAT::request: {
        std::vector<std::tuple<const ROW*, int64_t, int64_t>> windows;
        // Uses last_us, not end_us: request_document treats the end as a sample that belongs to
        // the window.
        for (const LISTED_SPAN& entry : listed) windows.emplace_back(entry.row, entry.span.start_us, entry.span.last_us);
        document.body = request_document(windows);
        break;
    }
    }
}

// Writes one entry for a whole row, from its earliest start to its latest end, whatever gaps lie
// between. The list holds pointers into rows, so sorting moves no spans.
void answer_extent(const AVAILABILITY_QUERY& query, std::vector<ROW>& rows, int64_t now_us, DOCUMENT& document) {
    std::vector<const ROW*> listed;
    for (const ROW& row : rows) listed.push_back(&row);
    std::stable_sort(listed.begin(), listed.end(), [&](const ROW* a, const ROW* b) {
        if (const int order = order_compare(query.order, *a, *b); order != 0) return order < 0;
        // std::tie binds to variables, so the computed times need names of their own before they
        // can be compared.
        const int64_t a_earliest = a->earliest_us(), b_earliest = b->earliest_us();
        return std::tie(a->key.network, a->key.station, a->key.location, a->key.channel, a_earliest, a->key.quality,
                        a->key.frames) < std::tie(b->key.network, b->key.station, b->key.location, b->key.channel,
                                                  b_earliest, b->key.quality, b->key.frames);
    });
    // Here the limit counts rows, unlike in answer_query.
    if (query.limit && static_cast<uint64_t>(*query.limit) < listed.size())
        listed.resize(static_cast<std::size_t>(*query.limit));

    switch (query.format) {
    case AVAILABILITY_FORMAT::text:
    case AVAILABILITY_FORMAT::geocsv: {
        std::vector<std::tuple<const ROW*, int64_t, int64_t>> lines;
        for (const ROW* row : listed) lines.emplace_back(row, row->earliest_us(), row->latest_us());
        document.body = table_document(query, lines);
        break;
    }
    case AVAILABILITY_FORMAT::json: {
        nlohmann::ordered_json sources = nlohmann::ordered_json::array();
        for (const ROW* row : listed) {
            nlohmann::ordered_json source = datasource(query, *row);
            source["earliest"] = fdsn_time_text(row->earliest_us());
            source["latest"] = fdsn_time_text(row->latest_us());
            source["updated"] = fdsn_time_text(row->updated_us);
            source["timespanCount"] = row->spans.size();
            source["restriction"] = row->restricted ? "RESTRICTED" : "OPEN";
            sources.push_back(std::move(source));
        }
        document.body = json_document(sources, now_us);
        break;
    }
    case AVAILABILITY_FORMAT::request: {
        std::vector<std::tuple<const ROW*, int64_t, int64_t>> windows;
        // One window spans the whole row, gaps included, and closes on the latest sample.
        for (const ROW* row : listed) windows.emplace_back(row, row->earliest_us(), row->latest_sample_us());
        document.body = request_document(windows);
        break;
    }
    }
}

}  // namespace

// Checks the query's numbers, selects the rows and hands them to the writer for extent or query.
// error is filled in when the outcome is refused, and document when it is document; with no_data
// both are left as they were.
OUTCOME answer_availability(const SERVE_INDEX& index, const AVAILABILITY_QUERY& query, int64_t now_us,
                            DOCUMENT& document, QUERY_ERROR& error, const RESTRICTION* restriction) {
    // Must come before the writers run, since they cast the limit to an unsigned type, where a
    // negative one would become huge and cut nothing.
    if (query.limit && *query.limit < 1) {
        error = {400, "limit: '" + std::to_string(*query.limit) + "' is not a number of rows (at least 1)"};
        return OUTCOME::refused;
    }
    std::optional<int64_t> gap_us;
    // An extent answer joins no spans, so the gap is neither checked nor used there.
    if (query.merge_gaps_s && !query.extent) {
        const double seconds = *query.merge_gaps_s;
        if (!std::isfinite(seconds) || seconds < 0) {
            error = {400, "mergegaps: must be a number of seconds, at least 0"};
            return OUTCOME::refused;
        }
        // Any gap between two times the index can hold is shorter than 10^12 s.
        gap_us = seconds > 1e12 ? int64_t{1000000000000000000} : std::llround(seconds * 1e6);
    }
    // Not const, as answer_extent takes the rows by non-const reference; they must live until the
    // body is written, because the writers' lists point into them.
    std::vector<ROW> rows = selected_rows(index, query, gap_us, restriction);
    if (rows.empty()) return OUTCOME::no_data;
    document.content_type = content_type(query.format);
    if (query.extent)
        answer_extent(query, rows, now_us, document);
    else
        answer_query(query, rows, now_us, document);
    return OUTCOME::document;
}

}  // namespace vesk::serve
