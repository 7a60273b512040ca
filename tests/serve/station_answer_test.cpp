// The station service's answers from a small index made by hand: XX.ALPHA
// with two channels whose rate changes after a gap, placed by the stations
// file; XX.BRAVO, placed by nobody; YY.CHARL, placed without an elevation.
// Checked: the epochs the data make, what a table of queries selects at
// each level, the values of the elements, the text format line by line, and
// every level's StationXML validated against FDSN's schema with xmllint.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "fdsn_time.h"
#include "station_answer.h"
#include "support/temp_folder.h"

namespace vesk::serve {
namespace {

using vesk::testing::TEMP_FOLDER;

// Times here are whole microseconds in int64_t, and each larger unit is built from this one. The
// fixture's block times and the expected spans are t0 plus multiples of these constants, so 10 *
// minute_us after t0 is the instant the expected answers print as 2025-06-01T00:10:00.000000Z.
constexpr int64_t minute_us = 60'000'000;
constexpr int64_t hour_us = 60 * minute_us;
constexpr int64_t day_us = 24 * hour_us;
// The zero of the fixture's clock. Moving it means changing the dates written out as text in the
// expected XML and text answers, which are not computed from it.
const int64_t t0 = *parse_fdsn_time("2025-06-01");
// A fixed clock handed to answer_station, so the Created element can be compared as a literal and
// does not depend on when the test runs.
const int64_t now = *parse_fdsn_time("2025-07-01T12:00:00");

// Blocks of one station, one minute each: `count` of them from `start_us`.
void add_blocks(INDEX_STATION& station, int64_t start_us, int count, int32_t frames, int channels) {
    // Blocks follow one another without a hole: block i starts i minutes after start_us. Starting
    // at t0 + 6 minutes with a count of 4 gives minutes 6, 7, 8 and 9. A gap exists just where two
    // calls leave one between them.
    for (int i = 0; i < count; ++i)
        station.blocks.push_back({start_us + i * minute_us, frames, channels, false});
}

// Builds the span covering blocks `first` to `last`, both included, of a station whose blocks are
// already in place. The blocks must follow one another at one rate, since frames is taken from the
// first alone. ALPHA's blocks 0 to 4 give a start of t0, an end of t0 + 5 minutes and 5 * 6000 =
// 30000 samples.
INDEX_SPAN span_of(const INDEX_STATION& station, std::size_t first, std::size_t last) {
    INDEX_SPAN span;
    span.first_block = first;
    span.last_block = last;
    span.start_us = station.blocks[first].time_us;
    // The end is exclusive: the last block's start plus its full minute, not the time of its last
    // sample. The window cases on the last sample of the 200 Hz epoch depend on this.
    span.end_us = station.blocks[last].time_us + minute_us;
    span.frames = station.blocks[first].frames;
    // The cast comes before the multiplication so that the product is a signed 64-bit one; the
    // difference of the two indexes is an unsigned std::size_t.
    span.samples = static_cast<int64_t>(last - first + 1) * span.frames;
    return span;
}

// Links a stream and its station both ways: the stream keeps the station's index, the station gets
// the stream's. The station must already be in index.stations, because its network and code are
// copied from there into the stream's name.
void add_stream(SERVE_INDEX& index, int station, const std::string& location, const std::string& channel,
                const std::vector<INDEX_SPAN>& spans) {
    INDEX_STREAM stream;
    // The reference stays good through the function: the pushes below grow the station's own list
    // and index.streams, not index.stations.
    const INDEX_STATION& owner = index.stations[station];
    stream.name = {owner.network, owner.code, location, channel};
    stream.station = station;
    stream.spans = spans;
    // Taken before the push below, the size of index.streams is the position the new stream is
    // about to get. With the two lines swapped the station would point one past its stream.
    index.stations[station].streams.push_back(static_cast<int>(index.streams.size()));
    index.streams.push_back(stream);
}

// ALPHA: 100 Hz for 5 minutes, a minute's gap, 100 Hz for 4 more, then
// 200 Hz for 5: its spans are listed out of time order, its channels Z
// before N, so that the answer's own ordering shows. BRAVO: 3 minutes at
// 100 Hz a day later. CHARL: 2 minutes at 50 Hz, two hours in.
SERVE_INDEX fixture_index() {
    SERVE_INDEX index;
    INDEX_STATION alpha;
    // The update time is set apart from the data's times: ALPHA's is an hour after t0 though its
    // data end after 15 minutes. The updatedafter case at t0 + 1.5 hours therefore drops ALPHA and
    // keeps the other two.
    alpha.network = "XX", alpha.code = "ALPHA", alpha.updated_us = t0 + hour_us;
    add_blocks(alpha, t0, 5, 6000, 2);
    add_blocks(alpha, t0 + 6 * minute_us, 4, 6000, 2);
    // 12000 frames a minute are 200 Hz, against 6000 or 100 Hz before. These blocks start at
    // minute 10, right where the previous run ends, so the change of rate alone parts the two
    // epochs.
    add_blocks(alpha, t0 + 10 * minute_us, 5, 12000, 2);
    INDEX_STATION bravo;
    // The latest update of the three stations. Asking for updates after exactly this time finds
    // nothing, which shows that the comparison is strict.
    bravo.network = "XX", bravo.code = "BRAVO", bravo.updated_us = t0 + 2 * day_us;
    add_blocks(bravo, t0 + day_us, 3, 6000, 1);
    INDEX_STATION charl;
    charl.network = "YY", charl.code = "CHARL", charl.updated_us = t0 + 3 * hour_us;
    add_blocks(charl, t0 + 2 * hour_us, 2, 3000, 1);
    // The stations are copied in here, complete with their blocks. Streams are added afterwards
    // because add_stream and span_of read the stations from the index, and the vector must not
    // grow while `a` below refers into it.
    index.stations = {alpha, bravo, charl};

    const INDEX_STATION& a = index.stations[0];
    // ALPHA's blocks number 0 to 4 for the first run, 5 to 8 after the gap and 9 to 13 at 200 Hz.
    // The last run is put first, so in time order the positions in this list read 1, 2, 0, the
    // numbers the epoch test expects.
    const std::vector<INDEX_SPAN> alpha_spans = {span_of(a, 9, 13), span_of(a, 0, 4), span_of(a, 5, 8)};
    add_stream(index, 0, "", "HHZ", alpha_spans);
    add_stream(index, 0, "", "HHN", alpha_spans);
    add_stream(index, 1, "00", "HHZ", {span_of(index.stations[1], 0, 2)});
    add_stream(index, 2, "", "HHZ", {span_of(index.stations[2], 0, 1)});
    index.built_us = now;
    return index;
}

// Three tables in one text, each introduced by its own header line. What is left out matters as
// much as what is there: YY has no description, BRAVO no line, CHARL no elevation and ALPHA's HHN
// no channel line. The quotes, ampersands and angle brackets make the XML answers escape
// something, and HHZ differs slightly from its station (46.5001 against 46.5), so a test can tell
// whose coordinates were used.
const std::string fixture_stations_file =
    "#Network|Description|StartTime|EndTime|TotalStations\n"
    "XX|Ridge & valley <2025>|||\n"
    "#Network|Station|Latitude|Longitude|Elevation|SiteName|StartTime|EndTime\n"
    "XX|ALPHA|46.5|8.25|1200|Hut \"Alpha\" & <co>||\n"
    "YY|CHARL|-33.9|18.4||||\n"
    "#Network|Station|Location|Channel|Latitude|Longitude|Elevation|Depth|Azimuth|Dip|SensorDescription|Scale|"
    "ScaleFreq|ScaleUnits|SampleRate|StartTime|EndTime\n"
    "XX|ALPHA|--|HHZ|46.5001|8.2501|1201|3.5|0|-90|Geophone 4.5 Hz|62.5|10|M/S|||\n";

STATION_INVENTORY fixture_inventory() {
    STATION_INVENTORY inventory;
    std::string error;
    // ADD_FAILURE rather than an ASSERT, which returns without a value and so cannot stand in a
    // function that returns one. The test is marked failed and carries on with the inventory as it
    // is.
    if (!inventory.read(fixture_stations_file, error)) ADD_FAILURE() << error;
    return inventory;
}

// A tiny XML reader for the answers: elements, attributes, text and the
// five predefined entities; anything else fails the document.
struct NODE {
    // Kept as written, with any prefix and colon; the reader does not resolve namespaces.
    std::string name;
    std::map<std::string, std::string> attributes;
    // Decoded text. In an element that has children, the indentation in front of them is dropped,
    // so one holding nothing but children has empty text here.
    std::string text;
    // Children in document order, repeats included. The tests rely on that order when they compare
    // child_names and listed.
    std::vector<NODE> children;

    // The pointers lead into this node's own children, so they hold while the tree lives and is
    // not changed. No match gives an empty vector.
    std::vector<const NODE*> all(const std::string& child_name) const {
        std::vector<const NODE*> found;
        for (const NODE& child : children)
            if (child.name == child_name) found.push_back(&child);
        return found;
    }
    // The first match in document order, or null. Tests also use the null to show that an element
    // was left out, as with Response and DataAvailability.
    const NODE* child(const std::string& child_name) const {
        for (const NODE& child : children)
            if (child.name == child_name) return &child;
        return nullptr;
    }
    // The text of the child, or "<none>".
    std::string value(const std::string& child_name) const {
        // The placeholder keeps a missing child apart from an empty one, which gives "". A
        // comparison then fails with a readable message instead of following a null pointer.
        const NODE* found = child(child_name);
        return found ? found->text : "<none>";
    }
    std::string attribute(const std::string& attribute_name) const {
        const auto found = attributes.find(attribute_name);
        return found == attributes.end() ? "<none>" : found->second;
    }
    // Names in order with repeats, which lets one comparison check which elements are present,
    // which are absent and that their sequence is right.
    std::vector<std::string> child_names() const {
        std::vector<std::string> names;
        for (const NODE& child : children) names.push_back(child.name);
        return names;
    }
};

// A recursive descent over one string: document calls element, which calls itself for children,
// and all of them share the position at_. Each step moves at_ past what it has read and returns
// false at the first thing it does not know. There is no backing up, so after a failure the reader
// and the half-filled tree are of no further use.
class XML_READER {
public:
    // Keeps a reference, not a copy: the string must outlive the reader. In ask it is the answer's
    // own body, which does.
    explicit XML_READER(const std::string& text) : text_(text) {}

    bool document(NODE& root) {
        // rfind with position 0 can match only at the very start, so this is a prefix test. The
        // declaration is optional and its contents are not looked at.
        if (text_.rfind("<?xml", 0) == 0) at_ = text_.find("?>") + 2;
        skip_space();
        if (!element(root)) return false;
        skip_space();
        // Nothing but white space may follow the root element. A second root or stray text leaves
        // at_ short of the end and fails the document.
        return at_ == text_.size();
    }

private:
    // The cast matters: isspace is undefined for negative values, which plain char can give for
    // the bytes of UTF-8 text.
    void skip_space() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    // Reads the longest run of letters, digits, '_', ':' and '-' and leaves at_ on the character
    // after it. An empty run is a failure, which is how "< a>" is turned down. A '.' ends the
    // name, so a name holding one fails at the check that follows.
    bool name(std::string& out) {
        const std::size_t start = at_;
        while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_' ||
                                      text_[at_] == ':' || text_[at_] == '-'))
            ++at_;
        out = text_.substr(start, at_ - start);
        return !out.empty();
    }
    // Replaces entities in a single pass, so what a replacement yields is not read again:
    // "&amp;lt;" becomes "&lt;" and not "<". Returns false for an entity without its semicolon or
    // outside the five, numeric ones such as "&#38;" included.
    bool decoded(const std::string& raw, std::string& out) {
        out.clear();
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // Can be met in attribute values only, since element cuts its text at each '<'. There
            // it means that the writer left one unescaped.
            if (raw[i] == '<') return false;
            if (raw[i] != '&') {
                out += raw[i];
                continue;
            }
            const std::size_t end = raw.find(';', i);
            if (end == std::string::npos) return false;
            const std::string entity = raw.substr(i + 1, end - i - 1);
            static const std::map<std::string, char> known = {
                {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
            const auto found = known.find(entity);
            if (found == known.end()) return false;
            out += found->second;
            // Leaves i on the semicolon; the loop's own step then moves past it.
            i = end;
        }
        return true;
    }
    // Reads one element with all it holds. On entry at_ must be on its '<'; on success it is just
    // past the closing '>' or "/>". The first loop reads attributes until the tag ends, the second
    // gathers text and children until the matching closing tag. Running out of input in either one
    // is a failure.
    bool element(NODE& node) {
        if (at_ >= text_.size() || text_[at_] != '<') return false;
        ++at_;
        if (!name(node.name)) return false;
        while (true) {
            skip_space();
            if (at_ >= text_.size()) return false;
            // An element closed in its own tag has no text or children, so the second loop is
            // skipped and the node reads the same as an empty pair of tags.
            if (text_.compare(at_, 2, "/>") == 0) {
                at_ += 2;
                return true;
            }
            if (text_[at_] == '>') {
                ++at_;
                break;
            }
            std::string key;
            // Stricter than XML itself: no space around '=', and double quotes alone. The reader
            // accepts the style the answers are written in, and a change of that style shows up as
            // a failure to parse.
            if (!name(key) || at_ + 1 >= text_.size() || text_[at_] != '=' || text_[at_ + 1] != '"') return false;
            const std::size_t end = text_.find('"', at_ + 2);
            if (end == std::string::npos) return false;
            // at_ is still on the '=', so the value starts two further on. In code="XX" the
            // closing quote lies 4 after the '=', which gives a length of 4 - 2 = 2. An attribute
            // given twice keeps its later value, as decoded clears the string first.
            if (!decoded(text_.substr(at_ + 2, end - at_ - 2), node.attributes[key])) return false;
            at_ = end + 1;
        }
        std::string raw;
        while (true) {
            const std::size_t next = text_.find('<', at_);
            if (next == std::string::npos) return false;
            // Text adds up across the children: each turn appends the stretch before the next '<'.
            // It stays encoded until the closing tag, where it is decoded in one go.
            raw += text_.substr(at_, next - at_);
            at_ = next;
            if (text_.compare(at_, 2, "</") == 0) {
                at_ += 2;
                std::string closing;
                // The closing name must match the one that opened, and '>' must follow it
                // directly. This is what catches elements that overlap or are closed in the wrong
                // order.
                if (!name(closing) || closing != node.name || at_ >= text_.size() || text_[at_] != '>') return false;
                ++at_;
                // With children, the leading blanks and line breaks are layout and go. If there is
                // nothing else, find_first_not_of gives npos and erase clears the whole string. A
                // leaf is left alone, so blanks around a value would show up in a comparison.
                if (!node.children.empty()) raw.erase(0, raw.find_first_not_of(" \n"));
                return decoded(raw, node.text);
            }
            // Comments, CDATA sections and processing instructions fail here, inside the root as
            // elsewhere.
            if (text_.compare(at_, 2, "<!") == 0 || text_.compare(at_, 2, "<?") == 0) return false;
            node.children.emplace_back();
            // The reference to the new child stays valid during the call, since the recursion adds
            // to that child's own vector and not to this one.
            if (!element(node.children.back())) return false;
        }
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

// A query at one level with a single selection line left at its defaults, which selects
// everything. Tests can then narrow lines[0] without adding it first.
STATION_QUERY query_at(STATION_LEVEL level) {
    STATION_QUERY query;
    query.level = level;
    query.lines.emplace_back();
    return query;
}

struct ANSWER {
    // Starts as refused, so an ANSWER that was never filled in cannot pass for a document.
    OUTCOME outcome = OUTCOME::refused;
    DOCUMENT document;
    QUERY_ERROR error;
    // Filled for XML documents only. For text, no data or a refusal it stays an empty node.
    NODE root;
};

// Puts one query to the fixture and parses the answer if it is XML, so tests that go through here
// also check that the answer is well formed.
ANSWER ask(const STATION_QUERY& query) {
    // Built at the first call and shared by the tests in this process. Both objects are const, so
    // no query can change what a later one sees.
    static const SERVE_INDEX index = fixture_index();
    static const STATION_INVENTORY inventory = fixture_inventory();
    ANSWER answer;
    answer.outcome = answer_station(index, inventory, query, now, answer.document, answer.error);
    if (answer.outcome == OUTCOME::document && query.format == STATION_FORMAT::xml) {
        XML_READER reader(answer.document.body);
        // The whole body goes into the message, as the reader does not say where it stopped. The
        // test goes on with whatever part of the tree was read.
        if (!reader.document(answer.root)) ADD_FAILURE() << "not XML as written:\n" << answer.document.body;
    }
    return answer;
}

// What a StationXML answer lists, deepest first: "XX" for a network
// without stations, "XX.ALPHA" for a station without channels,
// "XX.ALPHA..HHZ/100" for a channel epoch with its rate.
std::vector<std::string> listed(const NODE& root) {
    // Entries come in document order and are not sorted, so comparing this list checks the order
    // of the answer as well as its contents.
    std::vector<std::string> found;
    for (const NODE* network : root.all("Network")) {
        const std::string net = network->attribute("code");
        if (network->all("Station").empty()) found.push_back(net);
        for (const NODE* station : network->all("Station")) {
            const std::string sta = net + "." + station->attribute("code");
            if (station->all("Channel").empty()) found.push_back(sta);
            // An empty location leaves two dots in a row, as in "XX.ALPHA..HHZ/100". A channel
            // with two epochs appears twice, told apart by its rate.
            for (const NODE* channel : station->all("Channel"))
                found.push_back(sta + "." + channel->attribute("locationCode") + "." + channel->attribute("code") +
                                "/" + channel->value("SampleRate"));
        }
    }
    return found;
}

TEST(StationEpochs, ARunOfSpansAtOneRateInTimeOrder) {
    const SERVE_INDEX index = fixture_index();
    const std::vector<CHANNEL_EPOCH> epochs = channel_epochs(index.streams[0]);
    ASSERT_EQ(epochs.size(), 2u);
    // An epoch names its spans by their position in the stream's list, sorted by time. The list
    // holds the 200 Hz span first, so the two at 100 Hz are 1 and 2.
    EXPECT_EQ(epochs[0].spans, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(epochs[0].start_us, t0);
    // The missing minute between 5 and 6 does not split the epoch; it runs from the first span's
    // start to the last one's end.
    EXPECT_EQ(epochs[0].end_us, t0 + 10 * minute_us);
    EXPECT_EQ(epochs[0].frames, 6000);
    EXPECT_EQ(epochs[1].spans, (std::vector<std::size_t>{0}));
    EXPECT_EQ(epochs[1].start_us, t0 + 10 * minute_us);
    EXPECT_EQ(epochs[1].end_us, t0 + 15 * minute_us);
    EXPECT_EQ(epochs[1].frames, 12000);

    // A rate that comes back starts an epoch of its own.
    INDEX_STREAM stream;
    // Four one-minute spans at 100, 200, 100 and 100 Hz. Grouping by rate alone would give two
    // epochs; grouping by runs gives three, the last made of spans 2 and 3 and ending at minute 4.
    for (const auto& [start, frames] : std::vector<std::pair<int64_t, int32_t>>{
             {0, 6000}, {minute_us, 12000}, {2 * minute_us, 6000}, {3 * minute_us, 6000}}) {
        INDEX_SPAN span;
        span.start_us = start, span.end_us = start + minute_us, span.frames = frames, span.samples = frames;
        stream.spans.push_back(span);
    }
    const std::vector<CHANNEL_EPOCH> back = channel_epochs(stream);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[2].spans, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(back[2].end_us, 4 * minute_us);
    // A stream without spans has no epochs, rather than one with no length.
    EXPECT_TRUE(channel_epochs(INDEX_STREAM{}).empty());
}

struct SELECTION_CASE {
    const char* name;
    STATION_LEVEL level;
    // Changes the default query of query_at. It is a std::function and not a plain function
    // pointer because some cases capture times or the window helper.
    std::function<void(STATION_QUERY&)> set;
    std::vector<std::string> expected;  // empty: no data
};

// HHN stands before HHZ although the fixture adds them the other way round, so matching this list
// proves that the answer sorts its channels.
const std::vector<std::string> alpha_100 = {"XX.ALPHA..HHN/100", "XX.ALPHA..HHZ/100"};
const std::vector<std::string> alpha_200 = {"XX.ALPHA..HHN/200", "XX.ALPHA..HHZ/200"};
// By channel first, then by time within the channel, not all of one rate and then all of the
// other.
const std::vector<std::string> alpha_all = {"XX.ALPHA..HHN/100", "XX.ALPHA..HHN/200", "XX.ALPHA..HHZ/100",
                                            "XX.ALPHA..HHZ/200"};
const std::string bravo = "XX.BRAVO.00.HHZ/100", charl = "YY.CHARL..HHZ/50";

// Takes the first list by value, so the shared constants above are not changed. Nothing is sorted:
// the caller has to give the parts in the order of the answer, ALPHA, BRAVO, CHARL.
std::vector<std::string> with(std::vector<std::string> first, const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

TEST(StationSelection, QueriesSelectEpochsStationsAndNetworks) {
    using L = STATION_LEVEL;
    // Sets the window of the first selection line. Both of its ends count: one that ends on t0
    // still finds the first sample, one that ends a microsecond earlier does not. At 200 Hz
    // samples lie 5000 us apart, so the last one is at t0 + 15 minutes - 5000 us, and a window
    // from t0 + 15 minutes on misses it.
    const auto window = [](int64_t start, int64_t end) {
        // Captures by value, since the function returned is called long after window's own
        // parameters are gone.
        return [start, end](STATION_QUERY& q) { q.lines[0].start_us = start, q.lines[0].end_us = end; };
    };
    const SELECTION_CASE cases[] = {
        // Codes.
        {"everything", L::channel, [](STATION_QUERY&) {}, with(alpha_all, {bravo, charl})},
        {"no selection line at all is everything", L::channel, [](STATION_QUERY& q) { q.lines.clear(); },
         with(alpha_all, {bravo, charl})},
        {"a station by wildcard, in lower case", L::channel,
         [](STATION_QUERY& q) { q.lines[0].streams.station.patterns = {"al*"}; }, alpha_all},
        {"a location and a channel pattern", L::channel,
         [](STATION_QUERY& q) {
             q.lines[0].streams.location.patterns = {"00"};
             q.lines[0].streams.channel.patterns = {"H?Z"};
         },
         {bravo}},
        {"the empty location", L::channel, [](STATION_QUERY& q) { q.lines[0].streams.location.patterns = {""}; },
         with(alpha_all, {charl})},
        {"lists of codes", L::channel,
         [](STATION_QUERY& q) {
             // The networks are given as YY, XX, yet BRAVO of XX is expected first: the order of
             // the patterns has no bearing on that of the answer.
             q.lines[0].streams.network.patterns = {"YY", "XX"};
             q.lines[0].streams.station.patterns = {"?RAVO", "CHARL"};
         },
         {bravo, charl}},
        {"a code that matches nothing", L::channel,
         [](STATION_QUERY& q) { q.lines[0].streams.station.patterns = {"NONE"}; }, {}},
        {"two selection lines", L::channel,
         [](STATION_QUERY& q) {
             // The lines add up, and each keeps its own window. The first takes ALPHA's HHZ in its
             // opening minute, hence the 100 Hz epoch alone. The second has no window and takes
             // CHARL, whose data start two hours later, outside the first line's window.
             q.lines[0].streams.channel.patterns = {"HHZ"};
             q.lines[0].streams.station.patterns = {"ALPHA"};
             q.lines[0].start_us = t0, q.lines[0].end_us = t0 + minute_us;
             SELECTION_LINE second;
             second.streams.station.patterns = {"CHARL"};
             q.lines.push_back(second);
         },
         {"XX.ALPHA..HHZ/100", charl}},
        // Windows.
        {"a window after every epoch", L::channel, window(t0 + 3 * day_us, open_end), {}},
        {"a window on the higher rate only", L::channel, window(t0 + 12 * minute_us, t0 + 13 * minute_us), alpha_200},
        {"a window ending on the first sample", L::channel, window(open_start, t0), alpha_100},
        {"a window ending just before the first sample", L::channel, window(open_start, t0 - 1), {}},
        {"a window from the last sample of the higher rate", L::channel,
         window(t0 + 15 * minute_us - 5000, t0 + 16 * minute_us), alpha_200},
        {"a window from just after it", L::channel, window(t0 + 15 * minute_us, t0 + 16 * minute_us), {}},
        {"a window inside the gap", L::channel, window(t0 + 5 * minute_us + 1000000, t0 + 5 * minute_us + 30000000),
         alpha_100},
        // matchtimeseries.
        {"matchtimeseries: a window inside the gap holds no sample", L::channel,
         [&](STATION_QUERY& q) {
             // From 1 to 30 seconds into the missing minute. The case before this one uses the
             // same window without the flag and gets the 100 Hz epochs, since an epoch spans its
             // gaps; with the flag the spans themselves are asked, and none has data there.
             window(t0 + 5 * minute_us + 1000000, t0 + 5 * minute_us + 30000000)(q);
             q.match_timeseries = true;
         },
         {}},
        {"matchtimeseries: a window across the gap", L::channel,
         [&](STATION_QUERY& q) {
             // Minutes 4 to 7 touch the spans on both sides of the gap, yet each channel's epoch
             // is listed once.
             window(t0 + 4 * minute_us, t0 + 7 * minute_us)(q);
             q.match_timeseries = true;
         },
         alpha_100},
        {"matchtimeseries: an open window", L::channel, [](STATION_QUERY& q) { q.match_timeseries = true; },
         with(alpha_all, {bravo, charl})},
        // Epoch times, strictly before and after.
        {"startbefore", L::channel, [](STATION_QUERY& q) { q.start_before = t0 + 10 * minute_us; }, alpha_100},
        {"startafter an epoch's start", L::channel, [](STATION_QUERY& q) { q.start_after = t0 + 10 * minute_us; },
         {bravo, charl}},
        {"startafter just before it", L::channel, [](STATION_QUERY& q) { q.start_after = t0 + 10 * minute_us - 1; },
         with(alpha_200, {bravo, charl})},
        {"endbefore an epoch's end", L::channel, [](STATION_QUERY& q) { q.end_before = t0 + 15 * minute_us; },
         alpha_100},
        {"endafter", L::channel, [](STATION_QUERY& q) { q.end_after = t0 + 10 * minute_us; },
         with(alpha_200, {bravo, charl})},
        {"startafter and endbefore together", L::channel,
         [](STATION_QUERY& q) {
             // Both conditions must hold. ALPHA starts too early, BRAVO ends a day too late, and
             // CHARL, from 2:00 to 2:02, lies between.
             q.start_after = t0 + hour_us;
             q.end_before = t0 + 3 * hour_us;
         },
         {charl}},
        // Places: BRAVO has none and drops out of every one.
        {"a box around ALPHA", L::channel,
         [](STATION_QUERY& q) {
             // A station without coordinates is not taken to be at 0, 0, although that is what its
             // answer prints: the box from 0 to 1 degree further down would hold that point and is
             // expected to find nothing. In the antimeridian case the minimum longitude, 170,
             // exceeds the maximum, 10, so the box wraps round and takes in ALPHA at 8.25 but not
             // CHARL at 18.4.
             q.min_latitude = 46, q.max_latitude = 47, q.min_longitude = 8, q.max_longitude = 9;
         },
         alpha_all},
        {"a box with only a minimum latitude", L::channel, [](STATION_QUERY& q) { q.min_latitude = 0; }, alpha_all},
        {"a box with only a maximum longitude", L::channel, [](STATION_QUERY& q) { q.max_longitude = 10; },
         alpha_all},
        {"a box across the antimeridian", L::channel,
         [](STATION_QUERY& q) { q.min_longitude = 170, q.max_longitude = 10; }, alpha_all},
        {"a box holding nothing", L::channel,
         [](STATION_QUERY& q) { q.min_latitude = 0, q.max_latitude = 1, q.min_longitude = 0, q.max_longitude = 1; },
         {}},
        {"within a degree of a point near ALPHA", L::channel,
         [](STATION_QUERY& q) { q.latitude = 46, q.longitude = 8, q.max_radius = 1; }, alpha_all},
        {"at least 10 degrees from it", L::channel,
         [](STATION_QUERY& q) { q.latitude = 46, q.longitude = 8, q.min_radius = 10; }, {charl}},
        {"within 40 degrees of 0, 0 (about 38 to CHARL, 47 to ALPHA)", L::channel,
         [](STATION_QUERY& q) { q.max_radius = 40; }, {charl}},
        {"beyond 40 degrees of 0, 0", L::channel, [](STATION_QUERY& q) { q.min_radius = 40; }, alpha_all},
        // Update times: ALPHA's files at t0 + 1 h, BRAVO's a day later, CHARL's at t0 + 3 h.
        {"updatedafter", L::channel, [](STATION_QUERY& q) { q.updated_after = t0 + hour_us + hour_us / 2; },
         {bravo, charl}},
        {"updatedafter the last change", L::channel, [](STATION_QUERY& q) { q.updated_after = t0 + 2 * day_us; }, {}},
        // Station level: codes and windows act through the channels, epoch
        // times on the stations' own epochs.
        {"stations: everything", L::station, [](STATION_QUERY&) {}, {"XX.ALPHA", "XX.BRAVO", "YY.CHARL"}},
        {"stations: those with a channel HHN", L::station,
         [](STATION_QUERY& q) { q.lines[0].streams.channel.patterns = {"HHN"}; }, {"XX.ALPHA"}},
        {"stations: a location only BRAVO has", L::station,
         [](STATION_QUERY& q) { q.lines[0].streams.location.patterns = {"00"}; }, {"XX.BRAVO"}},
        {"stations: startafter ALPHA's start, though its 200 Hz epoch starts later", L::station,
         [](STATION_QUERY& q) { q.start_after = t0 + 10 * minute_us - 1; }, {"XX.BRAVO", "YY.CHARL"}},
        {"stations: endbefore ALPHA's end", L::station, [](STATION_QUERY& q) { q.end_before = t0 + 15 * minute_us; },
         {}},
        {"stations: endbefore just after it", L::station,
         [](STATION_QUERY& q) { q.end_before = t0 + 15 * minute_us + 1; }, {"XX.ALPHA"}},
        {"stations: a window on ALPHA", L::station, window(t0 + 12 * minute_us, t0 + 13 * minute_us), {"XX.ALPHA"}},
        {"stations: matchtimeseries in ALPHA's gap", L::station,
         [&](STATION_QUERY& q) {
             // The same gap at station level. The station's own epoch covers this time, but no
             // channel has a sample in it, so the station drops out with its channels.
             window(t0 + 5 * minute_us + 1000000, t0 + 5 * minute_us + 30000000)(q);
             q.match_timeseries = true;
         },
         {}},
        {"stations: a box", L::station, [](STATION_QUERY& q) { q.max_latitude = 0; }, {"YY.CHARL"}},
        // Network level.
        {"networks: everything", L::network, [](STATION_QUERY&) {}, {"XX", "YY"}},
        {"networks: those with a station CHARL", L::network,
         [](STATION_QUERY& q) { q.lines[0].streams.station.patterns = {"CHARL"}; }, {"YY"}},
        {"networks: endbefore XX's end (BRAVO's)", L::network,
         [](STATION_QUERY& q) { q.end_before = t0 + day_us + 3 * minute_us; }, {"YY"}},
        {"networks: a box around ALPHA", L::network, [](STATION_QUERY& q) { q.min_latitude = 40; }, {"XX"}},
        // Response level selects as the channel level does.
        {"responses: a window on the higher rate", L::response, window(t0 + 12 * minute_us, t0 + 13 * minute_us),
         alpha_200},
    };
    // Each case starts from a fresh default query, so no setting carries over to the next one.
    for (const SELECTION_CASE& selection : cases) {
        SCOPED_TRACE(selection.name);
        STATION_QUERY query = query_at(selection.level);
        selection.set(query);
        const ANSWER answer = ask(query);
        // An empty list stands for the no_data outcome with an empty body, not for a document that
        // lists nothing. There is no tree to compare, so the case ends here.
        if (selection.expected.empty()) {
            EXPECT_EQ(answer.outcome, OUTCOME::no_data);
            EXPECT_TRUE(answer.document.body.empty());
            continue;
        }
        // An ASSERT leaves the whole test, so the cases after a failing one do not run; the trace
        // names the case that stopped it.
        ASSERT_EQ(answer.outcome, OUTCOME::document);
        EXPECT_EQ(listed(answer.root), selection.expected);
    }
}

// Both codes must match. The result points into `root`, so the ANSWER that owns it has to stay
// alive while it is used.
const NODE* find_station(const NODE& root, const std::string& network, const std::string& station) {
    for (const NODE* net : root.all("Network"))
        if (net->attribute("code") == network)
            for (const NODE* sta : net->all("Station"))
                if (sta->attribute("code") == station) return sta;
    return nullptr;
}

// One entry for each epoch of the channel, in the order of the answer. A null station gives an
// empty list, so a station that was not found shows up in the size check that follows and not as a
// crash.
std::vector<const NODE*> channels_of(const NODE* station, const std::string& code) {
    std::vector<const NODE*> found;
    if (station)
        for (const NODE* channel : station->all("Channel"))
            if (channel->attribute("code") == code) found.push_back(channel);
    return found;
}

TEST(StationXml, TheDocumentAndItsNetworks) {
    const ANSWER answer = ask(query_at(STATION_LEVEL::network));
    ASSERT_EQ(answer.outcome, OUTCOME::document);
    EXPECT_EQ(answer.document.content_type, "application/xml");
    EXPECT_EQ(answer.document.body.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
    const NODE& root = answer.root;
    EXPECT_EQ(root.name, "FDSNStationXML");
    EXPECT_EQ(root.attribute("xmlns"), "http://www.fdsn.org/xml/station/1");
    EXPECT_EQ(root.attribute("schemaVersion"), "1.2");
    // Compared as one list because the schema fixes the order: Source before Created, and both
    // before the networks.
    EXPECT_EQ(root.child_names(), (std::vector<std::string>{"Source", "Created", "Network", "Network"}));
    EXPECT_EQ(root.value("Source"), "vesk serve");
    EXPECT_EQ(root.value("Created"), "2025-07-01T12:00:00.000000Z");

    const std::vector<const NODE*> networks = root.all("Network");
    ASSERT_EQ(networks.size(), 2u);
    const NODE& xx = *networks[0];
    EXPECT_EQ(xx.attribute("code"), "XX");
    // A network's dates are the earliest start and the latest end among its stations, so here the
    // two come from different ones.
    EXPECT_EQ(xx.attribute("startDate"), "2025-06-01T00:00:00.000000Z");  // ALPHA's first sample
    EXPECT_EQ(xx.attribute("endDate"), "2025-06-02T00:03:00.000000Z");    // after BRAVO's last
    EXPECT_EQ(xx.value("Description"), "Ridge & valley <2025>");
    EXPECT_EQ(xx.value("TotalNumberStations"), "2");
    EXPECT_EQ(xx.value("SelectedNumberStations"), "2");
    EXPECT_TRUE(xx.all("Station").empty());
    const NODE& yy = *networks[1];
    // The stations file gives YY no description. The element is then left out altogether, not
    // written empty.
    EXPECT_EQ(yy.child_names(), (std::vector<std::string>{"TotalNumberStations", "SelectedNumberStations"}));
    EXPECT_EQ(yy.attribute("startDate"), "2025-06-01T02:00:00.000000Z");
    EXPECT_EQ(yy.attribute("endDate"), "2025-06-01T02:02:00.000000Z");

    // Selected counts follow the query; totals stay.
    STATION_QUERY one = query_at(STATION_LEVEL::station);
    // With BRAVO alone selected, XX still counts ALPHA in its total: 2 in all, 1 selected.
    one.lines[0].streams.station.patterns = {"BRAVO"};
    const ANSWER bravo_only = ask(one);
    ASSERT_EQ(bravo_only.outcome, OUTCOME::document);
    ASSERT_EQ(bravo_only.root.all("Network").size(), 1u);
    EXPECT_EQ(bravo_only.root.all("Network")[0]->value("TotalNumberStations"), "2");
    EXPECT_EQ(bravo_only.root.all("Network")[0]->value("SelectedNumberStations"), "1");
}

TEST(StationXml, StationsWithAndWithoutCoordinates) {
    const ANSWER answer = ask(query_at(STATION_LEVEL::station));
    ASSERT_EQ(answer.outcome, OUTCOME::document);

    const NODE* alpha = find_station(answer.root, "XX", "ALPHA");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->attribute("startDate"), "2025-06-01T00:00:00.000000Z");
    EXPECT_EQ(alpha->attribute("endDate"), "2025-06-01T00:15:00.000000Z");
    EXPECT_EQ(alpha->child_names(), (std::vector<std::string>{"Latitude", "Longitude", "Elevation", "Site",
                                                              "TotalNumberChannels", "SelectedNumberChannels"}));
    EXPECT_EQ(alpha->value("Latitude"), "46.5");
    EXPECT_EQ(alpha->value("Longitude"), "8.25");
    EXPECT_EQ(alpha->value("Elevation"), "1200");
    EXPECT_EQ(alpha->child("Site")->value("Name"), "Hut \"Alpha\" & <co>");
    // Channel epochs are counted, not channel codes: HHN and HHZ with two rates each make 4. The
    // count is there even though this level lists no Channel.
    EXPECT_EQ(alpha->value("TotalNumberChannels"), "4");
    EXPECT_TRUE(alpha->all("Channel").empty());

    // Nobody placed BRAVO: zeros, marked, and its code for a site name.
    const NODE* bravo_station = find_station(answer.root, "XX", "BRAVO");
    ASSERT_NE(bravo_station, nullptr);
    // The Comment comes first, before Latitude, and is there only because something had to be made
    // up. ALPHA, with all its values known, has none.
    EXPECT_EQ(bravo_station->child_names(),
              (std::vector<std::string>{"Comment", "Latitude", "Longitude", "Elevation", "Site",
                                        "TotalNumberChannels", "SelectedNumberChannels"}));
    EXPECT_EQ(bravo_station->child("Comment")->value("Value"),
              "no coordinates known: latitude, longitude and elevation are written as 0; give them in the stations "
              "file (vesk serve --stations)");
    EXPECT_EQ(bravo_station->value("Latitude"), "0");
    EXPECT_EQ(bravo_station->value("Longitude"), "0");
    EXPECT_EQ(bravo_station->value("Elevation"), "0");
    EXPECT_EQ(bravo_station->child("Site")->value("Name"), "BRAVO");

    // CHARL lacks only its elevation.
    const NODE* charl_station = find_station(answer.root, "YY", "CHARL");
    ASSERT_NE(charl_station, nullptr);
    // The message names just what is missing. The latitude and longitude from the file are kept,
    // and the elevation alone becomes 0.
    EXPECT_EQ(charl_station->child("Comment")->value("Value"),
              "no elevation known: elevation is written as 0; give it in the stations file (vesk serve --stations)");
    EXPECT_EQ(charl_station->value("Latitude"), "-33.9");
    EXPECT_EQ(charl_station->value("Elevation"), "0");
}

TEST(StationXml, ChannelsTheirPlacesAndRates) {
    const ANSWER answer = ask(query_at(STATION_LEVEL::channel));
    ASSERT_EQ(answer.outcome, OUTCOME::document);
    const NODE* alpha = find_station(answer.root, "XX", "ALPHA");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->value("SelectedNumberChannels"), "4");

    const std::vector<const NODE*> z = channels_of(alpha, "HHZ");
    ASSERT_EQ(z.size(), 2u);
    const NODE& z100 = *z[0];
    // The stations file writes this location as "--"; the answer gives it as an empty string, the
    // same name the stream has in the index.
    EXPECT_EQ(z100.attribute("locationCode"), "");
    EXPECT_EQ(z100.attribute("startDate"), "2025-06-01T00:00:00.000000Z");
    EXPECT_EQ(z100.attribute("endDate"), "2025-06-01T00:10:00.000000Z");
    // No Comment here: the channel's own line gives all its values, so nothing is borrowed or made
    // up.
    EXPECT_EQ(z100.child_names(), (std::vector<std::string>{"Latitude", "Longitude", "Elevation", "Depth", "Azimuth",
                                                            "Dip", "SampleRate", "Sensor"}));
    EXPECT_EQ(z100.value("Latitude"), "46.5001");
    EXPECT_EQ(z100.value("Longitude"), "8.2501");
    EXPECT_EQ(z100.value("Elevation"), "1201");
    EXPECT_EQ(z100.value("Depth"), "3.5");
    EXPECT_EQ(z100.value("Azimuth"), "0");
    EXPECT_EQ(z100.value("Dip"), "-90");
    // Derived from the frames of a one-minute block: 6000 / 60 = 100. The stations file leaves its
    // SampleRate column empty, so the rate cannot come from there.
    EXPECT_EQ(z100.value("SampleRate"), "100");
    EXPECT_EQ(z100.child("Sensor")->value("Description"), "Geophone 4.5 Hz");
    // The second epoch starts at the instant the first one ends. The line in the stations file has
    // no times and serves both epochs.
    const NODE& z200 = *z[1];
    EXPECT_EQ(z200.attribute("startDate"), "2025-06-01T00:10:00.000000Z");
    EXPECT_EQ(z200.attribute("endDate"), "2025-06-01T00:15:00.000000Z");
    EXPECT_EQ(z200.value("SampleRate"), "200");

    // HHN has no line of its own: it stands at its station, its depth made
    // up and said so; orientation and sensor are left out.
    const std::vector<const NODE*> n = channels_of(alpha, "HHN");
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0]->child_names(), (std::vector<std::string>{"Comment", "Latitude", "Longitude", "Elevation", "Depth",
                                                             "SampleRate"}));
    EXPECT_EQ(n[0]->child("Comment")->value("Value"),
              "latitude and longitude are the station's; no depth known: depth is written as 0; give it in the "
              "stations file (vesk serve --stations)");
    EXPECT_EQ(n[0]->value("Latitude"), "46.5");
    // The station's 1200, not the 1201 of the neighbouring HHZ: a channel without a line falls
    // back on its station and not on another channel.
    EXPECT_EQ(n[0]->value("Elevation"), "1200");
    EXPECT_EQ(n[0]->value("Depth"), "0");

    const std::vector<const NODE*> bravo_z = channels_of(find_station(answer.root, "XX", "BRAVO"), "HHZ");
    ASSERT_EQ(bravo_z.size(), 1u);
    EXPECT_EQ(bravo_z[0]->attribute("locationCode"), "00");
    // With no station coordinates to borrow, all four values are made up and one sentence covers
    // them. CHARL below is the mixed case: two borrowed, two written as 0, and the comment says
    // both.
    EXPECT_EQ(bravo_z[0]->child("Comment")->value("Value"),
              "no coordinates known: latitude, longitude, elevation and depth are written as 0; give them in the "
              "stations file (vesk serve --stations)");
    EXPECT_EQ(bravo_z[0]->value("Latitude"), "0");
    EXPECT_EQ(bravo_z[0]->value("Depth"), "0");

    const std::vector<const NODE*> charl_z = channels_of(find_station(answer.root, "YY", "CHARL"), "HHZ");
    ASSERT_EQ(charl_z.size(), 1u);
    EXPECT_EQ(charl_z[0]->value("SampleRate"), "50");
    EXPECT_EQ(charl_z[0]->child("Comment")->value("Value"),
              "latitude and longitude are the station's; no elevation and depth known: elevation and depth are "
              "written as 0; give them in the stations file (vesk serve --stations)");
    EXPECT_EQ(charl_z[0]->child("Response"), nullptr);  // responses only at level=response
}

TEST(StationXml, ResponsesWhereTheStationsFileGivesAScale) {
    const ANSWER answer = ask(query_at(STATION_LEVEL::response));
    ASSERT_EQ(answer.outcome, OUTCOME::document);
    const NODE* alpha = find_station(answer.root, "XX", "ALPHA");
    // Runs over both epochs of HHZ, so the response must be there at 100 Hz and at 200 Hz alike.
    for (const NODE* z : channels_of(alpha, "HHZ")) {
        const NODE* response = z->child("Response");
        ASSERT_NE(response, nullptr);
        // The sensitivity, and one gain-only stage with its value, for
        // clients that correct by the first stage.
        ASSERT_EQ(response->child_names(), (std::vector<std::string>{"InstrumentSensitivity", "Stage"}));
        const NODE* stage = response->child("Stage");
        EXPECT_EQ(stage->attribute("number"), "1");
        EXPECT_EQ(stage->child_names(), std::vector<std::string>{"StageGain"});
        // The same 62.5 at 10 Hz as in the sensitivity below: with a single stage, its gain is the
        // overall figure.
        EXPECT_EQ(stage->child("StageGain")->value("Value"), "62.5");
        EXPECT_EQ(stage->child("StageGain")->value("Frequency"), "10");
        const NODE* sensitivity = response->child("InstrumentSensitivity");
        EXPECT_EQ(sensitivity->child_names(),
                  (std::vector<std::string>{"Value", "Frequency", "InputUnits", "OutputUnits"}));
        EXPECT_EQ(sensitivity->value("Value"), "62.5");
        EXPECT_EQ(sensitivity->value("Frequency"), "10");
        EXPECT_EQ(sensitivity->child("InputUnits")->value("Name"), "M/S");
        EXPECT_EQ(sensitivity->child("OutputUnits")->value("Name"), "count");
        // The schema wants Response after the other elements used here, Sensor included, so it has
        // to be written last.
        EXPECT_EQ(z->child_names().back(), "Response");
    }
    // Without a scale there is no Response at all: an empty one breaks
    // clients that correct by its first stage.
    for (const NODE* n : channels_of(alpha, "HHN")) EXPECT_EQ(n->child("Response"), nullptr);
}

TEST(StationXml, AvailabilityWhenAsked) {
    STATION_QUERY query = query_at(STATION_LEVEL::channel);
    // CHARL is the only station of YY and has one channel with one span. Network, station and
    // channel must therefore all report the same extent, which lets one loop check the three of
    // them.
    query.lines[0].streams.station.patterns = {"CHARL"};
    query.include_availability = true;
    const ANSWER answer = ask(query);
    ASSERT_EQ(answer.outcome, OUTCOME::document);
    const NODE* network = answer.root.child("Network");
    const NODE* station = find_station(answer.root, "YY", "CHARL");
    const std::vector<const NODE*> channel = channels_of(station, "HHZ");
    ASSERT_EQ(channel.size(), 1u);
    for (const NODE* node : {network, station, channel[0]}) {
        const NODE* availability = node->child("DataAvailability");
        ASSERT_NE(availability, nullptr) << node->name;
        const NODE* extent = availability->child("Extent");
        ASSERT_NE(extent, nullptr) << node->name;
        EXPECT_EQ(extent->attribute("start"), "2025-06-01T02:00:00.000000Z");
        EXPECT_EQ(extent->attribute("end"), "2025-06-01T02:02:00.000000Z");
    }
    query.include_availability = false;
    // The temporary answer lives until the end of the full expression, so the pointers taken from
    // its tree are still good when compared.
    EXPECT_EQ(ask(query).root.child("Network")->child("DataAvailability"), nullptr);
}

struct TEXT_CASE {
    const char* name;
    STATION_LEVEL level;
    // Empty means no restriction: it replaces the default pattern list of the query's first line
    // and still selects all stations.
    std::vector<std::string> stations;  // station patterns
    // The entire body, header line and final line break included, so a stray blank or a missing
    // newline fails the case.
    std::string expected;
};

TEST(StationText, LinesAtEachLevel) {
    // The text format treats gaps differently from the XML. Unknown latitude, longitude and
    // elevation are printed as 0, but an unknown depth stays blank, and BRAVO's site name is blank
    // where the XML falls back on its code. Markup characters are printed as they are, since
    // nothing needs escaping here.
    const TEXT_CASE cases[] = {
        {"networks", STATION_LEVEL::network, {},
         "#Network|Description|StartTime|EndTime|TotalStations\n"
         "XX|Ridge & valley <2025>|2025-06-01T00:00:00.000000Z|2025-06-02T00:03:00.000000Z|2\n"
         "YY||2025-06-01T02:00:00.000000Z|2025-06-01T02:02:00.000000Z|1\n"},
        {"stations, an unknown coordinate being 0", STATION_LEVEL::station, {},
         "#Network|Station|Latitude|Longitude|Elevation|SiteName|StartTime|EndTime\n"
         "XX|ALPHA|46.5|8.25|1200|Hut \"Alpha\" & <co>|2025-06-01T00:00:00.000000Z|2025-06-01T00:15:00.000000Z\n"
         "XX|BRAVO|0|0|0||2025-06-02T00:00:00.000000Z|2025-06-02T00:03:00.000000Z\n"
         "YY|CHARL|-33.9|18.4|0||2025-06-01T02:00:00.000000Z|2025-06-01T02:02:00.000000Z\n"},
        {"channels", STATION_LEVEL::channel, {"ALPHA", "BRAVO"},
         "#Network|Station|Location|Channel|Latitude|Longitude|Elevation|Depth|Azimuth|Dip|SensorDescription|Scale|"
         "ScaleFreq|ScaleUnits|SampleRate|StartTime|EndTime\n"
         "XX|ALPHA||HHN|46.5|8.25|1200||||||||100|2025-06-01T00:00:00.000000Z|2025-06-01T00:10:00.000000Z\n"
         "XX|ALPHA||HHN|46.5|8.25|1200||||||||200|2025-06-01T00:10:00.000000Z|2025-06-01T00:15:00.000000Z\n"
         "XX|ALPHA||HHZ|46.5001|8.2501|1201|3.5|0|-90|Geophone 4.5 Hz|62.5|10|M/S|100|2025-06-01T00:00:00.000000Z|"
         "2025-06-01T00:10:00.000000Z\n"
         "XX|ALPHA||HHZ|46.5001|8.2501|1201|3.5|0|-90|Geophone 4.5 Hz|62.5|10|M/S|200|2025-06-01T00:10:00.000000Z|"
         "2025-06-01T00:15:00.000000Z\n"
         "XX|BRAVO|00|HHZ|0|0|0||||||||100|2025-06-02T00:00:00.000000Z|2025-06-02T00:03:00.000000Z\n"},
    };
    for (const TEXT_CASE& text : cases) {
        SCOPED_TRACE(text.name);
        STATION_QUERY query = query_at(text.level);
        query.format = STATION_FORMAT::text;
        query.lines[0].streams.station.patterns = text.stations;
        const ANSWER answer = ask(query);
        ASSERT_EQ(answer.outcome, OUTCOME::document);
        EXPECT_EQ(answer.document.content_type, "text/plain");
        EXPECT_EQ(answer.document.body, text.expected);
    }
}

TEST(StationText, TheAnswerReadsBackAsAStationsFile) {
    // A user fills in what the service prints and hands it back: every
    // value it printed comes back as it was.
    STATION_QUERY query = query_at(STATION_LEVEL::channel);
    query.format = STATION_FORMAT::text;
    const ANSWER answer = ask(query);
    ASSERT_EQ(answer.outcome, OUTCOME::document);
    STATION_INVENTORY again;
    std::string error;
    // The answer prints the empty location as nothing between two bars, where the fixture's file
    // had "--"; both must read as the same channel for the lookup below to succeed.
    ASSERT_TRUE(again.read(answer.document.body, error)) << error;
    const INVENTORY_CHANNEL* z = again.channel("XX", "ALPHA", "", "HHZ");
    ASSERT_NE(z, nullptr);
    // Exact comparison of floating-point values is meant: the text has to carry enough digits to
    // give the same number back.
    EXPECT_EQ(z->latitude, 46.5001);
    EXPECT_EQ(z->depth, 3.5);
    EXPECT_EQ(z->scale, 62.5);
    EXPECT_EQ(z->scale_units, "M/S");
    const INVENTORY_CHANNEL* bravo_z = again.channel("XX", "BRAVO", "00", "HHZ");
    ASSERT_NE(bravo_z, nullptr);
    EXPECT_EQ(bravo_z->latitude, 0.0);  // unknown coordinates are written as 0, as in StationXML
    // The blank depth comes back as unknown, unlike the latitude above, which has turned into a
    // real 0.
    EXPECT_FALSE(bravo_z->depth.has_value());
}

TEST(StationText, NoResponseInText) {
    STATION_QUERY query = query_at(STATION_LEVEL::response);
    query.format = STATION_FORMAT::text;
    const ANSWER answer = ask(query);
    // Refused, not no_data: the fixture does hold matching stations, and it is the combination of
    // level and format that is turned down, with status 400.
    EXPECT_EQ(answer.outcome, OUTCOME::refused);
    EXPECT_EQ(answer.error.status, 400);
    EXPECT_EQ(answer.error.message, "level=response is not offered with format=text: ask for format=xml");
}

// Whether xmllint finds `document` valid against FDSN's StationXML 1.2
// schema; what it said goes into `said`.
bool valid_station_xml(const std::string& document, std::string& said) {
    TEMP_FOLDER folder;
    // xmllint reads a file, so the answer is written out byte for byte into a temporary folder,
    // next to which its output is collected below.
    const std::string file = folder.write("answer.xml", std::vector<uint8_t>(document.begin(), document.end()));
    const std::string output = (folder.path() / "xmllint.txt").string();
    // The paths are quoted so that blanks in them do not split the command. The order of the
    // redirections counts: standard output goes to the file first and 2>&1 then sends the errors
    // after it; the other way round, the messages would not reach the file. --noout keeps the
    // document itself out of them.
    const std::string command = std::string("'") + VESK_XMLLINT + "' --noout --schema '" + VESK_STATION_SCHEMA +
                                "' '" + file + "' > '" + output + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream said_file(output);
    std::ostringstream text;
    text << said_file.rdbuf();
    said = text.str();
    // xmllint exits with 0 only if the document is well formed and valid. A command that could not
    // be run counts as invalid too, and the shell's message is then in `said`.
    return status == 0;
}

TEST(StationSchema, EveryLevelValidates) {
    for (const STATION_LEVEL level :
         {STATION_LEVEL::network, STATION_LEVEL::station, STATION_LEVEL::channel, STATION_LEVEL::response})
        for (const bool availability : {false, true}) {
            // One number for the pair: the level's value doubled, plus 1 with availability. A
            // trace of 5 is the level with value 2, with availability.
            SCOPED_TRACE(static_cast<int>(level) * 2 + availability);
            STATION_QUERY query = query_at(level);
            query.include_availability = availability;
            const ANSWER answer = ask(query);
            ASSERT_EQ(answer.outcome, OUTCOME::document);
            std::string said;
            EXPECT_TRUE(valid_station_xml(answer.document.body, said)) << said << answer.document.body;
        }
}

TEST(StationSchema, StationsWithAndWithoutCoordinatesValidateAlone) {
    for (const char* station : {"ALPHA", "BRAVO", "CHARL"}) {
        SCOPED_TRACE(station);
        // The response level writes the most elements. Asking for one station at a time makes the
        // trace name the station whose mix of known and made-up values breaks the schema.
        STATION_QUERY query = query_at(STATION_LEVEL::response);
        query.lines[0].streams.station.patterns = {station};
        const ANSWER answer = ask(query);
        ASSERT_EQ(answer.outcome, OUTCOME::document);
        std::string said;
        EXPECT_TRUE(valid_station_xml(answer.document.body, said)) << said << answer.document.body;
    }
}

TEST(StationSchema, TheCheckRefusesWhatTheSchemaDoes) {
    // The same answer with a Channel lacking its Depth, and with Created
    // before Source: the validation can fail, so its passing means something.
    STATION_QUERY query = query_at(STATION_LEVEL::channel);
    query.lines[0].streams.station.patterns = {"ALPHA"};
    const std::string good = ask(query).document.body;
    std::string said;
    // The untouched answer has to pass first; otherwise the refusals below could have some other
    // cause than the edits.
    ASSERT_TRUE(valid_station_xml(good, said)) << said;

    std::string no_depth = good;
    const std::size_t depth = no_depth.find("<Depth>");
    ASSERT_NE(depth, std::string::npos);
    // Cuts from the tag to the end of its line, line break included. With the tag at 100 and the
    // break at 116 that is 116 + 1 - 100 = 17 characters. The indentation left behind is white
    // space between elements and does not matter to the schema.
    no_depth.erase(depth, no_depth.find('\n', depth) + 1 - depth);
    EXPECT_FALSE(valid_station_xml(no_depth, said));
    // The first channel is HHN, which has no Azimuth or Dip, so with its Depth gone the next
    // element is SampleRate, and that is the one xmllint complains about.
    EXPECT_NE(said.find("SampleRate"), std::string::npos) << said;  // found where Depth belongs

    std::string swapped = good;
    // Must match the answer's layout to the character, indentation and line break included; the
    // assertion below catches a change of it.
    const std::string source = "  <Source>vesk serve</Source>\n";
    const std::size_t at = swapped.find(source);
    ASSERT_NE(at, std::string::npos);
    swapped.erase(at, source.size());
    // The search runs on the string after the erase, so the position fits. Putting the line in
    // front of the first Network leaves it right after Created, and the two have changed places.
    swapped.insert(swapped.find("  <Network"), source);
    EXPECT_FALSE(valid_station_xml(swapped, said));
    EXPECT_NE(said.find("Created"), std::string::npos) << said;
}

}  // namespace
}  // namespace vesk::serve
