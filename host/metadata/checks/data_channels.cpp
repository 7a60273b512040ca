// The index's streams as data channels, and their summary.
#include "data_channels.h"

#include <algorithm>

namespace vesk::metadata {

std::vector<DATA_CHANNEL> data_channels(const serve::SERVE_INDEX& index) {
    std::vector<DATA_CHANNEL> channels;
    // A stream without spans still gives a channel, with an empty span list.
    for (const serve::INDEX_STREAM& stream : index.streams) {
        DATA_CHANNEL channel;
        channel.name = stream.name;
        for (const serve::INDEX_SPAN& span : stream.spans)
            channel.spans.push_back({span.start_us, span.end_us, span.frames / 60.0});
        // Spans come in the order the conversion writes them, which need not be by time; those
        // with equal starts keep that order.
        std::stable_sort(channel.spans.begin(), channel.spans.end(),
                         [](const DATA_SPAN& a, const DATA_SPAN& b) { return a.start_us < b.start_us; });
        channels.push_back(std::move(channel));
    }
    return channels;
}

std::vector<std::string> summarise_metadata(const serve::SERVE_INDEX& index, const STATION_METADATA& metadata,
                                            const streams::NAME_OPTIONS& names, std::size_t first_n) {
    // The checks run over every channel first; first_n goes only to the summary, so it does not
    // limit what is checked.
    return summarise_findings(check_metadata(data_channels(index), metadata, names), first_n);
}

}  // namespace vesk::metadata
