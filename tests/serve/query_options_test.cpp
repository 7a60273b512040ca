// The FDSN query parser on the parameters of each service: what every
// accepted value reads as, and every refusal with its status and the words
// that name what was wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fdsn_query.h"
#include "serve/query_encoding.h"

namespace vesk::serve {
namespace {

using query_testing::FORM;
using query_testing::read_availability;
using query_testing::read_dataselect;
using query_testing::read_station;

// Sends request text through the query parsers and compares the string that comes back. Accepted
// GET requests are compared whole: the unconstrained line below, then the parameters that differ
// from their defaults, so a stray change in another written field fails too. Refusals share one
// table format, in which service and form choose the parser, and are checked for status 400 and
// for words in the message. The strings are built by the query_encoding helpers, so a new query
// field stays unseen here until options writes it.
const std::string any_line = "(any) (any) (any) (any) open open";

// Shows what is normalized on the way in. Quality letters turn to upper case, flags take TRUE,
// FALSE, 1 and 0 whatever their case, and a number may have a sign, leading zeros or nothing on
// one side of its point: 0086400.250 comes back as 86400.25. Values equal to the default vanish
// from the text, and minus zero is among them because it compares equal to 0.
TEST(FdsnQueryOptions, DataselectTakesQualityMinimumLengthLongestOnlyFormatAndNodata) {
    const struct {
        const char* request;
        const char* options;  // what follows "; " after the line, "" for defaults only
    } cases[] = {
        {"", ""},
        {"quality=B", ""},
        {"quality=m", "quality=M"},
        {"quality=D&minimumlength=1.5&longestonly=TRUE&format=MINISEED&nodata=404",
         "quality=D minimumlength=1.5 longestonly=true nodata=404"},
        {"quality=R", "quality=R"},
        {"quality=Q", "quality=Q"},
        {"longestonly=1", "longestonly=true"},
        {"longestonly=False", ""},
        {"longestonly=0", ""},
        {"minimumlength=.5", "minimumlength=0.5"},
        {"minimumlength=10.", "minimumlength=10"},
        {"minimumlength=+2", "minimumlength=2"},
        {"minimumlength=0", ""},
        {"minimumlength=-0", ""},
        {"minimumlength=0086400.250", "minimumlength=86400.25"},
        {"nodata=204", ""},
        {"format=miniseed", ""},
        // An empty value is the default.
        {"quality=&minimumlength=&longestonly=&format=&nodata=", ""},
    };
    for (const auto& c : cases) {
        // The first character of options is zero when the string is empty, so "; " is added only
        // if parameters follow, just as describe does it. For quality=m the expected text is
        // "(any) (any) (any) (any) open open; quality=M".
        const std::string expected = any_line + (*c.options ? "; " + std::string(c.options) : "");
        EXPECT_EQ(read_dataselect(FORM::get, c.request), expected) << c.request;
    }
}

// Short names come back long, and in the order options writes them: format=text&level=channel
// reads as level first. Box limits stand alone, so maxlat=45 brings no other limit with it,
// whereas one part of a radius fills in the other three: minradius=10 gives latitude 0, longitude
// 0 and maxradius 180. Equal lower and upper limits are accepted, as 0.25 to 0.25 shows. Dates
// without a time of day read as midnight, and fractions are filled up to microseconds.
TEST(FdsnQueryOptions, StationTakesLevelFormatWindowsBoxRadiusAndFlags) {
    const struct {
        const char* request;
        const char* options;
    } cases[] = {
        {"", ""},
        {"level=network", "level=network"},
        {"level=Station", ""},
        {"level=CHANNEL", "level=channel"},
        {"level=response", "level=response"},
        {"format=text&level=channel", "level=channel format=text"},
        {"format=XML", ""},
        {"startbefore=2024-01-01&startafter=2023-01-01T00:00:00.5&endbefore=2025-01-01Z&endafter=2024-06-01",
         "startbefore=2024-01-01T00:00:00.000000Z startafter=2023-01-01T00:00:00.500000Z "
         "endbefore=2025-01-01T00:00:00.000000Z endafter=2024-06-01T00:00:00.000000Z"},
        {"minlat=-10.5&maxlat=10&minlon=-180&maxlon=180",
         "minlatitude=-10.5 maxlatitude=10 minlongitude=-180 maxlongitude=180"},
        {"minlatitude=-90&maxlatitude=90&minlongitude=0.25&maxlongitude=0.25",
         "minlatitude=-90 maxlatitude=90 minlongitude=0.25 maxlongitude=0.25"},
        {"maxlat=45", "maxlatitude=45"},
        // A radius: the parts not given take their defaults.
        {"lat=45&lon=7.5&maxradius=2", "latitude=45 longitude=7.5 minradius=0 maxradius=2"},
        {"latitude=-90&longitude=180&minradius=0&maxradius=180",
         "latitude=-90 longitude=180 minradius=0 maxradius=180"},
        {"minradius=10", "latitude=0 longitude=0 minradius=10 maxradius=180"},
        {"minradius=5&maxradius=5", "latitude=0 longitude=0 minradius=5 maxradius=5"},
        {"includerestricted=false&includeavailability=true&matchtimeseries=TRUE",
         "includerestricted=false includeavailability=true matchtimeseries=true"},
        {"includerestricted=true&includeavailability=false&matchtimeseries=0", ""},
        {"updatedafter=2024-01-01T12:00:00", "updatedafter=2024-01-01T12:00:00.000000Z"},
        {"nodata=404", "nodata=404"},
        // Swarm's station request.
        {"net=&sta=&loc=&cha=&format=text&includeavailability=false", "format=text"},
    };
    for (const auto& c : cases) {
        // The same rule as for dataselect. All cases here leave codes and the main time window
        // open, so the line part is constant and a station window such as startbefore must show up
        // among the options instead.
        const std::string expected = any_line + (*c.options ? "; " + std::string(c.options) : "");
        EXPECT_EQ(read_station(FORM::get, c.request), expected) << c.request;
    }
}

// Qualities and merges treat repeats alike but order differently. The list d,M,d keeps the order
// of first mention and gives D,M, while merges come out in a fixed order. One * among the
// qualities lifts the whole constraint, so D,* reads as none. A mergegaps of 0 is kept as a value
// of its own, and the long limit is the largest signed 64-bit number, which must still be
// accepted.
TEST(FdsnQueryOptions, AvailabilityTakesQualitiesMergesOrderLimitAndFormat) {
    const struct {
        // Goes to the parser as well as into the expected prefix. It has to fit the request:
        // orderby=timespancount is accepted only with true, mergegaps only with false.
        bool extent;
        const char* request;
        const char* options;
    } cases[] = {
        {false, "", ""},
        {true, "", ""},
        {false, "quality=d,M,d", "quality=D,M"},
        {false, "quality=R,Q", "quality=R,Q"},
        {false, "quality=*", ""},
        {true, "quality=D,*", ""},
        {false, "merge=quality,samplerate,overlap", "merge=samplerate,quality,overlap"},
        {true, "merge=SampleRate", "merge=samplerate"},
        {true, "merge=quality,quality", "merge=quality"},
        {false,
         "mergegaps=1.5&show=latestupdate&orderby=latestupdate_desc&limit=100&format=json&includerestricted=true"
         "&nodata=404",
         "mergegaps=1.5 show=latestupdate orderby=latestupdate_desc limit=100 format=json includerestricted=true "
         "nodata=404"},
        {false, "mergegaps=0", "mergegaps=0"},
        {false, "orderby=latestupdate", "orderby=latestupdate"},
        {false, "orderby=NSLC_TIME_QUALITY_SAMPLERATE", ""},
        {true, "orderby=timespancount", "orderby=timespancount"},
        {true, "orderby=timespancount_desc&show=latestupdate", "show=latestupdate orderby=timespancount_desc"},
        {false, "format=GEOCSV", "format=geocsv"},
        {true, "format=request", "format=request"},
        {false, "format=text", ""},
        {false, "limit=1", "limit=1"},
        {false, "limit=+9223372036854775807", "limit=9223372036854775807"},
        {false, "includerestricted=FALSE", ""},
    };
    for (const auto& c : cases) {
        // The prefix comes before the line because describe puts it in front of everything else.
        // It is there even for an empty request, so the two empty cases at the top of the table
        // expect different texts.
        const std::string expected = std::string(c.extent ? "/extent: " : "/query: ") + any_line +
                                     (*c.options ? "; " + std::string(c.options) : "");
        EXPECT_EQ(read_availability(FORM::get, c.extent, c.request), expected) << c.request;
    }
}

// Availability counts as two services because /query and /extent take different parameters,
// although a single read function with a flag serves both.
enum class SERVICE { dataselect, station, availability_query, availability_extent };

// The extent case leaves the switch for the last return, so the function returns a value on each
// path. With no default label, a compiler can warn when a new SERVICE has no case; without one it
// would be read as /extent.
std::string read(SERVICE service, FORM form, const std::string& request) {
    switch (service) {
        case SERVICE::dataselect: return read_dataselect(form, request);
        case SERVICE::station: return read_station(form, request);
        case SERVICE::availability_query: return read_availability(form, false, request);
        case SERVICE::availability_extent: break;
    }
    return read_availability(form, true, request);
}

struct REFUSAL {
    SERVICE service;
    FORM form;
    // A string of its own, because the POST cases are put together at run time from a shared
    // stream line.
    std::string request;
    // These point at string literals, which live as long as the program; a temporary string's
    // characters would be gone before the check.
    std::vector<const char*> words;  // each must be in the message
};

// Runs the cases in table order and adds the request and the full reply to each failure, since all
// cases fail at the same source line.
void expect_refusals(const std::vector<REFUSAL>& cases) {
    for (const REFUSAL& c : cases) {
        const std::string read_as = read(c.service, c.form, c.request);
        // One check covers both the refusal and its status: an accepted request gives a
        // description, which does not start this way. ASSERT leaves this function at the first
        // miss, because looking for words in a description would only add noise. The cases after
        // it are then not tried. ASSERT also needs the function to return void.
        ASSERT_EQ(read_as.rfind("refused 400: ", 0), 0u) << c.request << " -> " << read_as;
        // Presence is all that counts, not order or the text between, so a case can ask for
        // fragments such as "box" and "radius" and leave the wording free.
        for (const char* word : c.words)
            EXPECT_NE(read_as.find(word), std::string::npos) << c.request << " -> " << read_as << ", lacks " << word;
    }
}

// An unknown name is quoted as it was sent, so Foo keeps its capital. A repeated one is reported
// under its long name, with the spellings used where they differ. Names match without regard to
// case, so net and NET collide, even with equal values. An empty value still counts as given: end=
// followed by endtime is a repeat. A name known to another service is simply unknown here, as
// level is to dataselect.
TEST(FdsnQueryRefusals, ParametersUnknownRepeatedOrMalformedAreNamed) {
    constexpr SERVICE data = SERVICE::dataselect;
    constexpr FORM get = FORM::get;
    // The escape cases show that a percent sign needs two hex digits: %4 ends too early and %G0
    // has a wrong one. Names are checked like values, and they are cut at the = before decoding,
    // so n%t=XX quotes '%t' and not '%t='.
    expect_refusals({
        {data, get, "foo=1", {"unknown parameter 'foo'"}},
        {data, get, "net=XX&Foo", {"unknown parameter 'Foo'"}},
        {data, get, "=5", {"unknown parameter ''"}},
        {data, get, "level=channel", {"unknown parameter 'level'"}},
        {data, get, "includeavailability=true", {"unknown parameter 'includeavailability'"}},
        {SERVICE::station, get, "quality=B", {"unknown parameter 'quality'"}},
        {SERVICE::availability_query, get, "longestonly=true", {"unknown parameter 'longestonly'"}},
        // Twice, under one name or under both.
        {data, get, "net=XX&net=YY", {"'network' given twice"}},
        {data, get, "net=XX&NET=XX", {"'network' given twice"}},
        {data, get, "net=XX&network=XX", {"'network' given twice", "'net'", "'network'"}},
        {data, get, "starttime=2024-01-01&start=2024-01-02", {"'starttime' given twice", "'start'"}},
        {data, get, "end=&endtime=2024-01-01", {"'endtime' given twice"}},
        {data, get, "quality=B&quality=B", {"'quality' given twice"}},
        {SERVICE::station, get, "minlat=1&minlatitude=1", {"'minlatitude' given twice", "'minlat'"}},
        // Escapes.
        {data, get, "net=%4", {"malformed percent escape '%4'", "net=%4"}},
        {data, get, "net=%G0", {"malformed percent escape '%G0'"}},
        {data, get, "n%t=XX", {"malformed percent escape '%t'"}},
        {data, get, "starttime=2024-01-01T00%3A00%3", {"malformed percent escape '%3'", "starttime"}},
        {data, get, "net=XX&sta=%", {"malformed percent escape '%'"}},
    });
}

// The lengths are those of SEED: two characters for network and location, five for station, three
// for channel. Wildcards count towards them, so AB*CDE is too long with six even though * could
// stand for nothing. The -- for a blank code belongs to the location alone, which is why net=-- is
// refused.
TEST(FdsnQueryRefusals, CodesOutsideSeedCharactersOrTooLongNameTheParameterAndTheItem) {
    constexpr SERVICE data = SERVICE::dataselect;
    constexpr FORM get = FORM::get;
    // A bad item is quoted by itself, so HHZ,BHZ? names BHZ?, but an empty item has no text to
    // show and the whole list is quoted instead. The quotes hold decoded text: A+B appears as 'A
    // B', because + is a space in a query string. Bytes that are not printable ASCII appear as \x
    // and two hex digits, so the two bytes of %C3%A9 and the zero byte of %00 stay visible in the
    // message.
    expect_refusals({
        {data, get, "net=X-", {"network: 'X-' is not a network code"}},
        {data, get, "net=ABC", {"network: 'ABC'"}},
        {data, get, "net=XX,YYY", {"network: 'YYY'"}},
        {data, get, "net=--", {"network: '--'"}},
        {data, get, "sta=ABCDEF", {"station: 'ABCDEF'"}},
        {data, get, "sta=AB*CDE", {"station: 'AB*CDE'"}},
        {data, get, "sta=A.B", {"station: 'A.B'"}},
        {data, get, "sta=A+B", {"station: 'A B'"}},
        {data, get, "loc=ABC",
         {"location: 'ABC' is not a location code (up to 2 letters, digits, * or ?, or -- for none)"}},
        {data, get, "loc=-", {"location: '-'"}},
        {data, get, "loc=---", {"location: '---'"}},
        {data, get, "cha=BHZZ", {"channel: 'BHZZ'"}},
        {data, get, "cha=BH_", {"channel: 'BH_'"}},
        {data, get, "cha=HHZ,BHZ?", {"channel: 'BHZ?'"}},
        {data, get, "cha=%C3%A9", {"channel: '\\xC3\\xA9'"}},
        {data, get, "cha=H%00Z", {"channel: 'H\\x00Z'"}},
        {data, get, "net=XX,,YY", {"network: 'XX,,YY' has an empty item"}},
        {data, get, "cha=HHZ,", {"channel: 'HHZ,' has an empty item"}},
        {data, get, "sta=,", {"station"}},
    });
}

// A time needs a full and real date: 2024 alone is refused, and so are February 30 and hour 25.
// The window is compared once both ends are known, so endtime may come first in the request. One
// microsecond is enough to fail: a start at 00:00:00.000001 is after an end at midnight of the
// same day.
TEST(FdsnQueryRefusals, TimesThatAreNoTimesAndWindowsEndingBeforeTheyStart) {
    constexpr FORM get = FORM::get;
    // Messages use the long parameter name whatever was sent, so start= is reported as starttime
    // and end= as endtime.
    expect_refusals({
        {SERVICE::dataselect, get, "starttime=2025-13-01", {"starttime: '2025-13-01' is not a time"}},
        {SERVICE::dataselect, get, "start=2024-02-30", {"starttime: '2024-02-30'"}},
        {SERVICE::dataselect, get, "end=yesterday", {"endtime: 'yesterday'"}},
        {SERVICE::dataselect, get, "endtime=2024-01-01&starttime=2024-01-02",
         {"endtime 2024-01-01T00:00:00.000000Z is before starttime 2024-01-02T00:00:00.000000Z"}},
        {SERVICE::dataselect, get, "start=2024-01-01T00:00:00.000001&end=2024-01-01", {"before"}},
        {SERVICE::station, get, "startbefore=2024", {"startbefore: '2024'"}},
        {SERVICE::station, get, "startafter=x", {"startafter"}},
        {SERVICE::station, get, "endbefore=2024-01-01T25:00:00", {"endbefore"}},
        {SERVICE::station, get, "endafter=1", {"endafter"}},
        {SERVICE::station, get, "updatedafter=now", {"updatedafter: 'now'"}},
        {SERVICE::station, get, "start=2024-01-02&end=2024-01-01", {"endtime", "before", "starttime"}},
        {SERVICE::availability_extent, get, "start=2024-01-02&end=2024-01-01", {"endtime", "before"}},
    });
}

// Numbers are plain decimals, and their spelling is judged before their range: 1e1 would be a fine
// latitude of 10 but is refused as no decimal number. Limits themselves are allowed, as the
// accepted cases take -90 and 180, while -90.0001 and 180.5 are outside.
TEST(FdsnQueryRefusals, ValuesOutsideTheirServicesWordsAndRanges) {
    // The same parameter takes different words in each service. format=text is refused for data
    // but accepted for station, and json is refused for station but accepted for availability, so
    // a shared word list would break these cases.
    constexpr SERVICE data = SERVICE::dataselect, station = SERVICE::station;
    // A word that belongs to the other availability service gets its own message: timespancount is
    // "taken by /extent only" on /query, while random is not one of the known words at all.
    constexpr SERVICE query = SERVICE::availability_query, extent = SERVICE::availability_extent;
    constexpr FORM get = FORM::get;
    // Some cases fail only as a pair. Longitudes 170 and -170 are each in range, but the lower
    // limit is above the upper one, so one box cannot reach across the 180 degree meridian. One
    // box limit and one radius part are enough to clash, as minlat=1 with lat=2 shows. For limit
    // three faults are told apart: 0 is not positive, 1.5 is not an integer, and the row of nines
    // does not fit in 64 bits.
    expect_refusals({
        {data, get, "quality=X", {"quality: 'X' is not one of D, R, Q, M, B"}},
        {data, get, "quality=DD", {"quality: 'DD'"}},
        {data, get, "quality=D,M", {"quality: 'D,M'"}},
        {data, get, "minimumlength=-1", {"minimumlength: '-1' is below 0"}},
        {data, get, "minimumlength=1e3", {"minimumlength: '1e3' is not a decimal number"}},
        {data, get, "minimumlength=nan", {"minimumlength: 'nan'"}},
        {data, get, "minimumlength=inf", {"minimumlength: 'inf'"}},
        {data, get, "minimumlength=0x10", {"minimumlength: '0x10'"}},
        {data, get, "minimumlength=1.2.3", {"minimumlength: '1.2.3'"}},
        {data, get, "minimumlength=.", {"minimumlength: '.'"}},
        {data, get, "minimumlength=-", {"minimumlength: '-'"}},
        {data, get, "minimumlength=1+2", {"minimumlength: '1 2'"}},
        {data, get, "longestonly=yes", {"longestonly: 'yes' is not TRUE or FALSE"}},
        {data, get, "longestonly=2", {"longestonly: '2'"}},
        {data, get, "format=mseed3", {"format: 'mseed3' is not served"}},
        {data, get, "format=text", {"format: 'text'"}},
        {data, get, "nodata=200", {"nodata: '200' is not 204 or 404"}},
        {data, get, "nodata=0404", {"nodata: '0404'"}},
        {station, get, "level=everything", {"level: 'everything' is not one of network, station, channel, response"}},
        {station, get, "format=json", {"format: 'json' is not one of xml, text"}},
        {station, get, "level=response&format=text", {"level=response", "format=text"}},
        {station, get, "minlat=91", {"minlatitude: '91' is outside -90 to 90"}},
        {station, get, "maxlatitude=-90.0001", {"maxlatitude: '-90.0001'"}},
        {station, get, "minlon=180.5", {"minlongitude: '180.5' is outside -180 to 180"}},
        {station, get, "maxlon=-181", {"maxlongitude: '-181'"}},
        {station, get, "lat=-90.5", {"latitude: '-90.5'"}},
        {station, get, "lon=200", {"longitude: '200'"}},
        {station, get, "minradius=-1", {"minradius: '-1' is outside 0 to 180"}},
        {station, get, "maxradius=181", {"maxradius: '181'"}},
        {station, get, "lat=1e1", {"latitude: '1e1' is not a decimal number"}},
        {station, get, "minlat=10&maxlat=5", {"minlatitude 10 is above maxlatitude 5"}},
        {station, get, "minlon=170&maxlon=-170", {"minlongitude 170 is above maxlongitude -170"}},
        {station, get, "minradius=10&maxradius=5", {"minradius 10 is above maxradius 5"}},
        {station, get, "minlat=1&lat=2", {"box", "radius", "cannot be combined"}},
        {station, get, "maxlon=1&maxradius=2", {"cannot be combined"}},
        {station, get, "includerestricted=maybe", {"includerestricted: 'maybe'"}},
        {station, get, "includeavailability=yes", {"includeavailability: 'yes'"}},
        {station, get, "matchtimeseries=t", {"matchtimeseries: 't'"}},
        {station, get, "nodata=500", {"nodata: '500'"}},
        {extent, get, "mergegaps=1", {"mergegaps", "/query only"}},
        {extent, get, "merge=overlap", {"merge: 'overlap' is taken by /query only"}},
        {query, get, "orderby=timespancount", {"orderby: 'timespancount' is taken by /extent only"}},
        {query, get, "orderby=timespancount_desc", {"orderby: 'timespancount_desc'"}},
        {extent, get, "orderby=random", {"orderby: 'random' is not one of"}},
        {query, get, "quality=B", {"quality: 'B' is not one of D, R, Q, M"}},
        {query, get, "quality=D,,M", {"quality: 'D,,M' has an empty item"}},
        {query, get, "quality=DM", {"quality: 'DM'"}},
        {query, get, "merge=samplerate,bogus", {"merge: 'bogus' is not one of samplerate, quality, overlap"}},
        {query, get, "merge=samplerate,", {"merge: 'samplerate,' has an empty item"}},
        {query, get, "mergegaps=-1", {"mergegaps: '-1' is below 0"}},
        {query, get, "mergegaps=1e-3", {"mergegaps: '1e-3' is not a decimal number"}},
        {query, get, "show=everything", {"show: 'everything' is not latestupdate"}},
        {query, get, "limit=0", {"limit: '0' is not a positive integer"}},
        {query, get, "limit=-3", {"limit: '-3'"}},
        {query, get, "limit=1.5", {"limit: '1.5' is not an integer"}},
        {query, get, "limit=99999999999999999999", {"limit: '99999999999999999999' is out of range"}},
        {query, get, "limit=ten", {"limit: 'ten' is not an integer"}},
        {query, get, "limit=-", {"limit: '-'"}},
        {query, get, "format=xml", {"format: 'xml' is not one of text, geocsv, json, request"}},
        {query, get, "includerestricted=yes", {"includerestricted: 'yes'"}},
    });
}

TEST(FdsnQueryRefusals, PostBodiesNameTheLineAtFault) {
    constexpr SERVICE data = SERVICE::dataselect;
    constexpr FORM post = FORM::post;
    // A valid stream line of six fields. Joined to a faulty key line it leaves that line as the
    // one fault, and with " extra" behind it it becomes the case of seven fields.
    const std::string stream = "XX ALP 00 HHZ 2024-01-01 2024-01-02";
    // Faults that come from two lines together, such as level=response with format=text, and a
    // body without stream lines are checked without a line number. The start field is read before
    // the window is compared: 2024-13-01 with an earlier end is reported as no time, not as a
    // reversed window. Fields are called start and end here, not starttime and endtime.
    expect_refusals({
        // Codes and times belong on the stream lines.
        {data, post, "starttime=2024-01-01\n" + stream, {"line 1: 'starttime' is not taken in a POST body"}},
        {data, post, "quality=M\nnet=XX\n" + stream, {"line 2: 'network' is not taken"}},
        {SERVICE::station, post, "END=2024-01-01\n" + stream, {"line 1: 'endtime'"}},
        {SERVICE::availability_query, post, "cha=HHZ\n" + stream, {"line 1: 'channel'"}},
        // Key lines before the stream lines, each once, each known.
        {data, post, stream + "\nquality=M", {"line 2: 'quality=M' follows a stream line"}},
        {data, post, "quality=M\n\nQUALITY=D\n" + stream, {"line 3: parameter 'quality' given twice"}},
        {data, post, "# c\nfoo=1\n" + stream, {"line 2: unknown parameter 'foo'"}},
        {data, post, "level=channel\n" + stream, {"line 1: unknown parameter 'level'"}},
        {SERVICE::station, post, "quality=B\n" + stream, {"line 1: unknown parameter 'quality'"}},
        {data, post, "minimumlength=x\n" + stream, {"line 1: minimumlength: 'x'"}},
        {data, post, "format=text\n" + stream, {"line 1: format: 'text'"}},
        {SERVICE::availability_extent, post, "mergegaps=1\n" + stream, {"line 1: mergegaps"}},
        {SERVICE::station, post, "level=response\nformat=text\n" + stream, {"level=response"}},
        {SERVICE::station, post, "minlat=1\nlat=1\n" + stream, {"cannot be combined"}},
        // No stream line at all.
        {data, post, "", {"no stream line"}},
        {data, post, "quality=M\n", {"no stream line"}},
        {data, post, "# only a comment\n\n\r\n", {"no stream line"}},
        {SERVICE::station, post, "level=channel", {"no stream line"}},
        // Stream lines of the wrong shape or with bad fields.
        {data, post, "XX ALP 00 HHZ", {"line 1: a stream line is NET STA LOC CHA START [END]; this one has 4 fields"}},
        {data, post, "XX", {"line 1: a stream line", "has 1 field"}},
        {data, post, stream + " extra", {"line 1: a stream line", "has 7 fields"}},
        {data, post, "XX ALP 00 HHZ 2024-01-02 2024-01-01",
         {"line 1: end 2024-01-01T00:00:00.000000Z is before start 2024-01-02T00:00:00.000000Z"}},
        {data, post, "XX ALP 00 HHZ 2024-13-01 2024-01-01", {"line 1: start: '2024-13-01' is not a time"}},
        {data, post, "\n\n# c\nXX ALP 00 HHZ 2024-01-01 nope", {"line 4: end: 'nope' is not a time"}},
        {data, post, "quality=M\r\nXX ALP 00 HHZ 2024-01-01\r\nXX ALP 00 HHZZ 2024-01-01 2024-01-02",
         {"line 3: channel: 'HHZZ' is not a channel code"}},
        {data, post, "XXX ALP 00 HHZ 2024-01-01", {"line 1: network: 'XXX'"}},
        {data, post, "XX ALPINE 00 HHZ 2024-01-01", {"line 1: station: 'ALPINE'"}},
        {data, post, "XX ALP 000 HHZ 2024-01-01", {"line 1: location: '000'"}},
        {data, post, "XX ALP 00 HHZ,,HHN 2024-01-01", {"line 1: channel: 'HHZ,,HHN' has an empty item"}},
        {data, post, "XX ALP - HHZ 2024-01-01", {"line 1: location: '-'"}},
        {data, post, "XX ALP 00 HHZ 2024-01-01T00:00:00.1234567", {"line 1: start: '2024-01-01T00:00:00.1234567'"}},
    });
}

}  // namespace
}  // namespace vesk::serve
