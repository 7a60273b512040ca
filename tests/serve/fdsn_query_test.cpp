// The FDSN query parser on what clients send: the streams and the window of
// a GET in every form ObsPy, seisplotjs and Swarm write them, times in every
// form the services take, POST bodies as clients write them, and the GET
// and POST forms of one selection reading as one query.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fdsn_query.h"
#include "serve/query_encoding.h"

namespace vesk::serve {
namespace {

using query_testing::describe;
using query_testing::FORM;
using query_testing::read_availability;
using query_testing::read_dataselect;
using query_testing::read_station;

// A request and the text it has to read as. The text gives network, station, location, channel,
// start and end, with " | " between the lines of a POST. After a semicolon come the options that
// differ from their defaults.
struct READ_CASE {
    const char* request;
    // A code left open is "(any)" and a missing time "open", while the empty location is "--".
    // That keeps the two meanings of an empty code apart.
    const char* read_as;  // describe() of the query, or "refused 400: ..."
};

// These rows fix how an empty code is told from the empty location. A value of nothing, as in
// loc=, means any, but blanks count as a value: loc=++ decodes to two blanks and reads as "--".
// Within a list an item of nothing is the empty location too, so "00," reads as "00,--".
TEST(FdsnQuerySelection, EveryFormOfTheCodesAndTheWindowInAGetReadsAsItsStreams) {
    // A + in a query string decodes to a blank, so net=+XX+ is XX with blanks around it and loses
    // them, and net=XX,+YY loses the one inside the list. The blanks are significant for the
    // location alone, where they leave the empty code.
    const READ_CASE cases[] = {
        // ObsPy: long names, six decimals without Z, "--" for the empty location.
        {"network=IU&station=ANMO&location=--&channel=BHZ&starttime=2012-01-02T03:04:05.666666"
         "&endtime=2012-01-02T04:04:05.666666",
         "IU ANMO -- BHZ 2012-01-02T03:04:05.666666Z 2012-01-02T04:04:05.666666Z"},
        // seisplotjs: short codes, escaped colons, milliseconds, format=miniseed.
        {"net=XX&sta=ALP&loc=--&cha=HH1&starttime=2024-01-01T00%3A00%3A00.000&endtime=2024-01-01T01%3A00%3A00.000"
         "&format=miniseed",
         "XX ALP -- HH1 2024-01-01T00:00:00.000000Z 2024-01-01T01:00:00.000000Z"},
        // Swarm: short names everywhere, empty codes meaning any code.
        {"net=&sta=&loc=&cha=&start=2024-01-01T00:00:00&end=2024-01-01T00:10:00",
         "(any) (any) (any) (any) 2024-01-01T00:00:00.000000Z 2024-01-01T00:10:00.000000Z"},
        // seisplotjs leaves out codes that are empty or *.
        {"starttime=2024-01-01T00%3A00%3A00.000&endtime=2024-01-01T00%3A00%3A01.000",
         "(any) (any) (any) (any) 2024-01-01T00:00:00.000000Z 2024-01-01T00:00:01.000000Z"},
        {"", "(any) (any) (any) (any) open open"},
        {"start=2024-06-01", "(any) (any) (any) (any) 2024-06-01T00:00:00.000000Z open"},
        {"end=2024-06-01", "(any) (any) (any) (any) open 2024-06-01T00:00:00.000000Z"},
        {"start=2024-06-01T12:00:00&end=2024-06-01T12:00:00",
         "(any) (any) (any) (any) 2024-06-01T12:00:00.000000Z 2024-06-01T12:00:00.000000Z"},
        // Lists and wildcards, kept in their order.
        {"net=XX,YY&sta=A*,B?C&loc=00,--&cha=HH?,*Z", "XX,YY A*,B?C 00,-- HH?,*Z open open"},
        {"sta=ABCDE&loc=??&cha=???", "(any) ABCDE ?? ??? open open"},
        {"net=X&sta=A&loc=0&cha=Z", "X A 0 Z open open"},
        // A lone * anywhere in a list is any code.
        {"net=*&sta=*&loc=*&cha=*", "(any) (any) (any) (any) open open"},
        {"cha=HHZ,*", "(any) (any) (any) (any) open open"},
        // The empty location: "--", blanks only, an empty item.
        {"loc=%20%20", "(any) (any) -- (any) open open"},
        {"loc=++", "(any) (any) -- (any) open open"},
        {"loc=00,", "(any) (any) 00,-- (any) open open"},
        {"loc=,00", "(any) (any) --,00 (any) open open"},
        {"loc=--,+,00", "(any) (any) --,--,00 (any) open open"},
        // Codes compared without case: upper-cased.
        {"network=xx&station=alp&location=a0&channel=hh?", "XX ALP A0 HH? open open"},
        // Names in any case and escaped; values stripped of blanks.
        {"NETWORK=XX&Sta=ALP&LoCaTiOn=00&CHA=HHZ", "XX ALP 00 HHZ open open"},
        {"n%65t=XX&%73ta=ALP", "XX ALP (any) (any) open open"},
        {"net=+XX+&sta=%20ALP%09&cha=%48%48%5A", "XX ALP (any) HHZ open open"},
        {"net=XX,+YY", "XX,YY (any) (any) (any) open open"},
        // Empty pairs and a trailing & are nothing.
        {"&net=XX&&sta=ALP&", "XX ALP (any) (any) open open"},
    };
    // The whole text is compared. format=miniseed therefore has to leave no trace in it, being the
    // default, and an option set by mistake would show after the semicolon.
    for (const READ_CASE& c : cases) EXPECT_EQ(read_dataselect(FORM::get, c.request), c.read_as) << c.request;
}

// Each text is tried in three places, a GET start, a GET end and a stream line, since all of them
// have to accept the same forms. The years run from 1000 to 9999, and a fraction is filled up on
// the right: .1234 is 123400 microseconds, not 1234.
TEST(FdsnQuerySelection, TimesAreTakenWithZeroToSixDecimalsWithOrWithoutZAndAsPlainDates) {
    // The leap days follow the Gregorian rule: 2000 is divisible by 400 and has a February 29,
    // while 1900 is divisible by 100 only and has none. A text with one digit too many is refused,
    // not cut to six decimals.
    const struct {
        const char* text;
        // Written in full whatever the input left out, so 2024-01-01 and 2024-01-01Z give the same
        // text.
        const char* time;  // as fdsn_time_text writes it; "" when refused
    } cases[] = {
        {"2024-01-01", "2024-01-01T00:00:00.000000Z"},
        {"2024-01-01Z", "2024-01-01T00:00:00.000000Z"},
        {"2024-02-29T12:34:56", "2024-02-29T12:34:56.000000Z"},
        {"2024-02-29T12:34:56Z", "2024-02-29T12:34:56.000000Z"},
        {"2024-01-01T00:00:00.1", "2024-01-01T00:00:00.100000Z"},
        {"2024-01-01T00:00:00.12Z", "2024-01-01T00:00:00.120000Z"},
        {"2024-01-01T00:00:00.123", "2024-01-01T00:00:00.123000Z"},
        {"2024-01-01T00:00:00.1234Z", "2024-01-01T00:00:00.123400Z"},
        {"2024-01-01T00:00:00.12345", "2024-01-01T00:00:00.123450Z"},
        {"2024-01-01T00:00:00.123456", "2024-01-01T00:00:00.123456Z"},
        {"2024-01-01T00:00:00.000001Z", "2024-01-01T00:00:00.000001Z"},
        {"2024-01-01t23:59:59.999999z", "2024-01-01T23:59:59.999999Z"},
        {"2000-02-29", "2000-02-29T00:00:00.000000Z"},
        {"1969-12-31T23:59:59.5", "1969-12-31T23:59:59.500000Z"},
        {"1000-01-01", "1000-01-01T00:00:00.000000Z"},
        {"9999-12-31T23:59:59.999999", "9999-12-31T23:59:59.999999Z"},
        {"2024-12-31T23:59:59", "2024-12-31T23:59:59.000000Z"},
        // Refused: seven decimals, an empty fraction, days the month lacks,
        // hour 24, second 60, short forms, offsets, other separators.
        {"2024-01-01T00:00:00.1234567", ""},
        {"2024-01-01T00:00:00.", ""},
        {"2023-02-29", ""},
        {"1900-02-29", ""},
        {"2024-02-30", ""},
        {"2024-04-31", ""},
        {"2024-13-01", ""},
        {"2024-00-10", ""},
        {"2024-01-00", ""},
        {"2024-01-01T24:00:00", ""},
        {"2024-01-01T23:60:00", ""},
        {"2024-01-01T23:59:60", ""},
        {"2024-01-01T00:00", ""},
        {"2024-01-01T", ""},
        {"2024-1-1", ""},
        {"0999-12-31", ""},
        {"2024-01-01T00:00:00ZZ", ""},
        {"2024-01-01T00:00:00-05:00", ""},
        {"2024-01-01 00:00:00", ""},
        {"2024/01/01", ""},
        {"20240101T000000", ""},
        {"2024-01-01T00:00:00.12a", ""},
        {"2024-01-01T00:00:-1", ""},
        {"now", ""},
    };
    for (const auto& c : cases) {
        // With only a start time given, the four codes are open and so is the end.
        const std::string any = "(any) (any) (any) (any) ";
        // An empty time marks a refusal. For 2024-02-30 the expected text is "refused 400:
        // starttime: '2024-02-30' is not a time": it names the parameter and quotes the value as
        // the client sent it.
        const std::string expected_start =
            *c.time ? any + c.time + " open" : "refused 400: starttime: '" + std::string(c.text) + "' is not a time";
        const std::string read = read_dataselect(FORM::get, "starttime=" + std::string(c.text));
        // Only the beginning is compared, as a refusal may go on after the part given here. substr
        // also copes with a shorter text, which then simply differs.
        EXPECT_EQ(read.substr(0, expected_start.size()), expected_start) << c.text;
        // The same text as the start of a stream line, and as an end.
        const std::string post = read_dataselect(FORM::post, "XX ALP 00 HHZ " + std::string(c.text));
        // rfind with position 0 finds the word at the very start or not at all, so "not 0" means
        // the line was accepted. Here only acceptance is compared. The text 2024-01-01 00:00:00
        // splits at its blank into a start and an end on a stream line, and is still refused
        // because 00:00:00 is no time.
        EXPECT_EQ(post.rfind("refused", 0) != 0, *c.time != '\0') << c.text << " -> " << post;
        // The end goes through the station parser, so the time rules are seen to hold for another
        // service as well. A refusal has to name endtime, not the start.
        const std::string end = read_station(FORM::get, "endtime=" + std::string(c.text));
        EXPECT_EQ(end.rfind("refused 400: endtime: ", 0) != 0, *c.time != '\0') << c.text << " -> " << end;
    }
}

// The tests on describe() show what was parsed; this one shows what it selects. A stream's own
// empty location is passed as an empty string, never as "--", which is just the way a request
// spells it.
TEST(FdsnQuerySelection, AStreamMatchesTheParsedCodesAsTheClientMeantThem) {
    // What the parsed patterns select, so that the forms above mean what
    // they say: "--" only the empty location, an empty value every one.
    const struct {
        // A pattern has to cover the whole code, and ? stands for exactly one character: A?P
        // selects ALP but not ALPS. Case is ignored on the stream's side too, so HH? selects hhn.
        const char* request;
        const char* network;
        const char* station;
        const char* location;
        const char* channel;
        // Most requests appear with a stream they select and one they do not, so that a pattern
        // matching everything or nothing fails one of the rows.
        bool selected;
    } cases[] = {
        {"loc=--", "XX", "ALP", "", "HHZ", true},   {"loc=--", "XX", "ALP", "00", "HHZ", false},
        {"loc=", "XX", "ALP", "", "HHZ", true},     {"loc=", "XX", "ALP", "00", "HHZ", true},
        {"loc=++", "XX", "ALP", "", "HHZ", true},   {"loc=++", "XX", "ALP", "10", "HHZ", false},
        {"loc=00,--", "XX", "ALP", "", "HHZ", true}, {"loc=00,--", "XX", "ALP", "00", "HHZ", true},
        {"loc=00,--", "XX", "ALP", "01", "HHZ", false}, {"cha=hh?", "XX", "ALP", "", "HHZ", true},
        {"cha=HH?", "XX", "ALP", "", "hhn", true},  {"cha=HH?", "XX", "ALP", "", "HNZ", false},
        {"net=X*&sta=A?P", "XY", "ALP", "", "HHZ", true}, {"net=X*&sta=A?P", "YX", "ALP", "", "HHZ", false},
        {"net=X*&sta=A?P", "XY", "ALPS", "", "HHZ", false},
    };
    for (const auto& c : cases) {
        // Query and error are made anew for each row, so nothing of an earlier request can decide
        // a later one.
        DATASELECT_QUERY query;
        QUERY_ERROR error;
        // An ASSERT, because the query is read right after it: a refused request ends the test
        // with the parser's message.
        ASSERT_TRUE(parse_dataselect_get(c.request, query, error)) << c.request << ": " << error.message;
        // A GET is one selection and reads as one line, even when its codes are lists. The check
        // also guards the index below.
        ASSERT_EQ(query.lines.size(), 1u);
        // All four codes have to match for the stream to be selected. In the row with net=X* the
        // station ALP fits A?P, but the network YX does not fit, so the stream is left out.
        EXPECT_EQ(query.lines[0].streams.matches(c.network, c.station, c.location, c.channel), c.selected)
            << c.request << " on " << c.network << "." << c.station << "." << c.location << "." << c.channel;
    }
}

// Key lines come first and set options for the whole body; the stream lines after them keep their
// order. The last line counts with or without a line end, and both \n and \r\n end one.
TEST(FdsnQueryPost, BodiesAsClientsWriteThemReadAsTheirLines) {
    // The number of fields alone does not tell which is missing. "XX ALP  HH1" with two times and
    // "XX ALP 00 HHZ" with one time both have five. The first reads as an empty location, the
    // second as an open end, so what tells them apart is how many of the last fields are times.
    // Several blanks in a row do not make an empty location by themselves: "ALP  00" is still a
    // station and its location.
    const READ_CASE cases[] = {
        // ObsPy's get_waveforms_bulk: key lines, then lines joined by \n
        // with no newline after the last.
        {"quality=M\nminimumlength=0.0\nlongestonly=false\n"
         "IU ANMO 00 BHZ 2012-01-02T03:04:05.666666 2012-01-02T04:04:05.666666\n"
         "IU COLA -- LH? 2012-01-01T00:00:00 2012-01-01T12:00:00",
         "IU ANMO 00 BHZ 2012-01-02T03:04:05.666666Z 2012-01-02T04:04:05.666666Z | "
         "IU COLA -- LH? 2012-01-01T00:00:00.000000Z 2012-01-01T12:00:00.000000Z; quality=M"},
        // seisplotjs: stream lines only, each ending in \n.
        {"XX ALP -- HH1 2024-01-01T00:00:00.000 2024-01-01T01:00:00.000\n"
         "XX ALP -- HH2 2024-01-01T00:00:00.000 2024-01-01T01:00:00.000\n",
         "XX ALP -- HH1 2024-01-01T00:00:00.000000Z 2024-01-01T01:00:00.000000Z | "
         "XX ALP -- HH2 2024-01-01T00:00:00.000000Z 2024-01-01T01:00:00.000000Z"},
        // An empty location written as nothing between two spaces.
        {"XX ALP  HH1 2024-01-01T00:00:00.000 2024-01-01T01:00:00.000\n",
         "XX ALP -- HH1 2024-01-01T00:00:00.000000Z 2024-01-01T01:00:00.000000Z"},
        {"XX ALP HH1 2024-01-01", "XX ALP -- HH1 2024-01-01T00:00:00.000000Z open"},
        // \r\n, tabs, several blanks, blank lines and comments anywhere.
        {"quality=D\r\nXX ALP 00 HHZ 2024-01-01 2024-01-02\r\n",
         "XX ALP 00 HHZ 2024-01-01T00:00:00.000000Z 2024-01-02T00:00:00.000000Z; quality=D"},
        {"XX\tALP  00\t HHZ   2024-01-01 \t2024-01-02  ",
         "XX ALP 00 HHZ 2024-01-01T00:00:00.000000Z 2024-01-02T00:00:00.000000Z"},
        {"# a request\n\nquality=R\n   \n# the streams\nXX ALP 00 HHZ 2024-01-01 2024-01-02\n\n# done\n",
         "XX ALP 00 HHZ 2024-01-01T00:00:00.000000Z 2024-01-02T00:00:00.000000Z; quality=R"},
        // Lists, wildcards, lower case and * on a stream line.
        {"xx,yy a* 00,-- hh?,EH? 2024-01-01 2024-01-02",
         "XX,YY A* 00,-- HH?,EH? 2024-01-01T00:00:00.000000Z 2024-01-02T00:00:00.000000Z"},
        {"* * * * 2024-01-01 2024-01-02",
         "(any) (any) (any) (any) 2024-01-01T00:00:00.000000Z 2024-01-02T00:00:00.000000Z"},
        // Five fields: the end is open.
        {"XX ALP 00 HHZ 2024-01-01", "XX ALP 00 HHZ 2024-01-01T00:00:00.000000Z open"},
        // Key names in any case, blanks around '=', an empty value as none.
        {" Quality = m \nLONGESTONLY=True\nminimumlength=\nXX ALP 00 HHZ 2024-01-01 2024-01-02",
         "XX ALP 00 HHZ 2024-01-01T00:00:00.000000Z 2024-01-02T00:00:00.000000Z; quality=M longestonly=true"},
        {"format=miniseed\nnodata=404\nXX ALP 00 HHZ 2024-01-01 2024-01-02",
         "XX ALP 00 HHZ 2024-01-01T00:00:00.000000Z 2024-01-02T00:00:00.000000Z; nodata=404"},
    };
    // Options written with their default values, such as minimumlength=0.0 and longestonly=false,
    // add nothing to the expected text, so a body that spells out the defaults reads like one that
    // leaves them out.
    for (const READ_CASE& c : cases) EXPECT_EQ(read_dataselect(FORM::post, c.request), c.read_as) << c.request;
}

// Key lines take the short names as well, so minlat is read as minlatitude. On these station lines
// a * in place of a time leaves that side open: "* 2012-01-01" is an open start with an end, and
// "* *" has neither. Keys given with their default values, such as format=xml for the station
// service, do not show in the result.
TEST(FdsnQueryPost, StationAndAvailabilityBodiesTakeTheirOwnKeys) {
    // seisplotjs's station body: level and window keys, short box names.
    EXPECT_EQ(read_station(FORM::post,
                           "level=channel\nstartbefore=2024-01-01T00:00:00.000\nminlat=10\nmaxlat=20\n"
                           "includerestricted=true\nincludeavailability=false\nformat=xml\n"
                           "XX ALP -- HH1 2024-01-01T00:00:00.000 2024-01-02T00:00:00.000\n"),
              "XX ALP -- HH1 2024-01-01T00:00:00.000000Z 2024-01-02T00:00:00.000000Z; level=channel "
              "startbefore=2024-01-01T00:00:00.000000Z minlatitude=10 maxlatitude=20");
    // ObsPy's get_stations_bulk, with * for open times as users write them.
    EXPECT_EQ(read_station(FORM::post,
                           "level=response\nincluderestricted=false\nIU ANMO 00 BH? 2012-01-01T00:00:00.000000 "
                           "2012-02-01T00:00:00.000000\nIU COLA * * 2012-01-01T00:00:00.000000 *\n"
                           "IU KONO * * * 2012-01-01\nIU MAJO * * * *"),
              "IU ANMO 00 BH? 2012-01-01T00:00:00.000000Z 2012-02-01T00:00:00.000000Z | "
              "IU COLA (any) (any) 2012-01-01T00:00:00.000000Z open | "
              "IU KONO (any) (any) open 2012-01-01T00:00:00.000000Z | "
              "IU MAJO (any) (any) open open; level=response includerestricted=false");
    // seisplotjs's availability body writes an empty location as nothing.
    EXPECT_EQ(read_availability(FORM::post, false,
                                "merge=samplerate\nlimit=10\nformat=json\n"
                                "XX ALP  HH1 2024-01-01T00:00:00.000 2024-01-02T00:00:00.000\n"),
              "/query: XX ALP -- HH1 2024-01-01T00:00:00.000000Z 2024-01-02T00:00:00.000000Z; merge=samplerate "
              "limit=10 format=json");
    // The flag chooses the extent method, which describe() puts in front as /extent. Quality is a
    // list for this service, so "D,M" stays as two values. The line has one time and no end, which
    // is left open.
    EXPECT_EQ(read_availability(FORM::post, true,
                                "quality=D,M\norderby=timespancount_desc\nincluderestricted=true\nnodata=404\n"
                                "XX ALP 00 HHZ 2024-01-01"),
              "/extent: XX ALP 00 HHZ 2024-01-01T00:00:00.000000Z open; quality=D,M orderby=timespancount_desc "
              "includerestricted=true nodata=404");
}

// Both forms are described and the texts compared, so the GET text serves as the expected value
// for the POST. The rows spell the same thing differently on purpose: short and long names, other
// case, with and without Z, escaped and plain.
TEST(FdsnQueryPost, GetAndPostOfOneSelectionReadAsOneQuery) {
    // In the row with loc=%20%20 the GET gives two blanks and the POST nothing between two spaces;
    // both have to become "--". In the row without codes the GET leaves all four out and the POST
    // writes four stars.
    const struct {
        const char* get;
        const char* post;
    } dataselect[] = {
        {"net=XX&sta=ALP&loc=--&cha=HH1&starttime=2024-01-01T00%3A00%3A00.000&endtime=2024-01-01T01%3A00%3A00.000",
         "XX ALP -- HH1 2024-01-01T00:00:00.000 2024-01-01T01:00:00.000\n"},
        {"network=IU&station=ANMO&location=00&channel=BHZ&starttime=2012-01-02T03:04:05.666666"
         "&endtime=2012-01-02T04:04:05.666666&quality=M&minimumlength=30&longestonly=true&nodata=404",
         "quality=M\nminimumlength=30\nlongestonly=true\nnodata=404\n"
         "IU ANMO 00 BHZ 2012-01-02T03:04:05.666666 2012-01-02T04:04:05.666666"},
        // A missing code and * are one; blanks only, "--" and nothing
        // between two spaces are the empty location.
        {"starttime=2024-01-01&endtime=2024-01-02", "* * * * 2024-01-01 2024-01-02"},
        {"net=XX&sta=ALP&loc=%20%20&cha=HHZ&start=2024-01-01&end=2024-01-02",
         "XX ALP  HHZ 2024-01-01T00:00:00 2024-01-02T00:00:00Z"},
        {"net=xx,YY&sta=A*&loc=00,--&cha=HH?&start=2024-01-01&format=miniseed",
         "format=miniseed\nXX,yy a* 00,-- hh? 2024-01-01"},
    };
    for (const auto& c : dataselect) {
        const std::string get = read_dataselect(FORM::get, c.get);
        // Without this check two equal refusals would count as agreement. The GET is therefore
        // first required not to start with "refused".
        EXPECT_EQ(get.rfind("refused", 0), std::string::npos) << get;
        EXPECT_EQ(read_dataselect(FORM::post, c.post), get) << c.get;
    }
    // The options of a GET become key lines, while its codes and window become the stream line. A
    // window key such as startbefore is an option and stays a key line; starttime moves to the
    // fifth field. The codes the GET leaves out have to be written as * there, since the fields
    // are told apart by their position.
    const struct {
        const char* get;
        const char* post;
    } station[] = {
        {"level=channel&net=XX&sta=ALP&starttime=2024-01-01&startbefore=2024-02-01&endafter=2023-01-01"
         "&minlat=10&maxlat=20.5&minlon=-10&maxlon=10&includeavailability=true&format=text",
         "level=channel\nstartbefore=2024-02-01\nendafter=2023-01-01\nminlatitude=10\nmaxlatitude=20.5\n"
         "minlongitude=-10\nmaxlongitude=10\nincludeavailability=true\nformat=text\nXX ALP * * 2024-01-01"},
        {"lat=45&lon=7.5&maxradius=2&matchtimeseries=true&updatedafter=2024-01-01&start=2024-01-01&end=2024-01-02",
         "latitude=45\nlongitude=7.5\nmaxradius=2\nmatchtimeseries=true\nupdatedafter=2024-01-01\n"
         "* * * * 2024-01-01 2024-01-02"},
    };
    for (const auto& c : station) {
        const std::string get = read_station(FORM::get, c.get);
        // As above, equal refusals must not pass for equal queries. The printed text gives the
        // parser's reason.
        EXPECT_EQ(get.rfind("refused", 0), std::string::npos) << get;
        EXPECT_EQ(read_station(FORM::post, c.post), get) << c.get;
    }
    // The method is part of each row, because query and extent take different keys: mergegaps and
    // overlap appear with query only.
    const struct {
        bool extent;
        const char* get;
        const char* post;
    } availability[] = {
        {false,
         "net=XX&sta=ALP&loc=--&cha=HHZ&start=2024-01-01&end=2024-01-02&quality=D&merge=quality,overlap"
         "&mergegaps=1.5&show=latestupdate&limit=5&format=geocsv",
         "quality=D\nmerge=quality,overlap\nmergegaps=1.5\nshow=latestupdate\nlimit=5\nformat=geocsv\n"
         "XX ALP -- HHZ 2024-01-01 2024-01-02\n"},
        {true, "net=XX&start=2024-01-01&orderby=latestupdate_desc&format=request&includerestricted=true",
         "orderby=latestupdate_desc\nformat=request\nincluderestricted=true\nXX * * * 2024-01-01"},
    };
    for (const auto& c : availability) {
        const std::string get = read_availability(FORM::get, c.extent, c.get);
        // Again the GET has to be accepted before its text can serve as the expected value.
        EXPECT_EQ(get.rfind("refused", 0), std::string::npos) << get;
        EXPECT_EQ(read_availability(FORM::post, c.extent, c.post), get) << c.get;
    }
}

// What is compared is describe() of the query before and after, not the encoded text, so the
// encoder may choose its own spelling as long as the meaning is kept. The requests include a time
// before 1970 with six decimals, a very small and a very large length, and an empty request.
TEST(FdsnQueryPost, TheCanonicalFormsOfAQueryReadBackAsIt) {
    // The encoder the fuzz target trusts: each query written as a GET and
    // as a POST reads back as itself.
    const char* const requests[] = {
        "network=IU&station=ANMO&location=--,00&channel=BH?&starttime=2012-01-02T03:04:05.666666&endtime=2013-01-01",
        "net=X*&start=1969-12-31T23:59:59.999999&quality=q&minimumlength=0.000001&longestonly=1&nodata=404",
        "cha=?&start=2024-01-01&minimumlength=12345678901234567890.5",
        "net=XX&end=2024-01-01",
        "",
    };
    // Each request goes through four steps: parse, encode, parse again, compare. The last two are
    // done once for the GET form and once for the POST form.
    for (const char* request : requests) {
        // The second query is used for both forms without being cleared between them, so a parser
        // has to replace what it is given. One that added to the lines already there would show a
        // second line after the POST.
        DATASELECT_QUERY query, again;
        QUERY_ERROR error;
        ASSERT_TRUE(parse_dataselect_get(request, query, error)) << error.message;
        // The encoder returns an optional, since not every query can be written in every form.
        const std::optional<std::string> get = query_testing::encode_get(query);
        const std::optional<std::string> post = query_testing::encode_post(query);
        // This tests that both texts exist, not that they hold anything: an empty text would still
        // pass. It has to come before the two are dereferenced.
        ASSERT_TRUE(get && post) << request;
        // The encoded text is put in front of the parser's message, as a failure here can lie with
        // either of the two.
        ASSERT_TRUE(parse_dataselect_get(*get, again, error)) << *get << ": " << error.message;
        EXPECT_EQ(describe(again), describe(query)) << *get;
        ASSERT_TRUE(parse_dataselect_post(*post, again, error)) << *post << ": " << error.message;
        EXPECT_EQ(describe(again), describe(query)) << *post;
    }
    // The station query has a type of its own and is checked outside the loop, with many options
    // in one request. They are chosen off their defaults, as describe() would leave a default out
    // and a lost option would go unseen.
    STATION_QUERY station, station_again;
    QUERY_ERROR error;
    // A circle is given by its centre and two radii, with values near the ends of their ranges:
    // -89.5, -179.5 and 179.999 have to keep their sign and decimals. The start has no matching
    // end, so the open end goes through the encoder as well.
    ASSERT_TRUE(parse_station_get("level=network&format=text&minradius=0.1&maxradius=179.999&lat=-89.5&lon=-179.5"
                                  "&startafter=2020-01-01&endbefore=2030-01-01T00:00:00.5&includerestricted=false"
                                  "&start=2024-01-01",
                                  station, error))
        << error.message;
    ASSERT_TRUE(parse_station_get(*query_testing::encode_get(station), station_again, error)) << error.message;
    EXPECT_EQ(describe(station_again), describe(station));
    // The same second query is filled again, now from the POST form, and is compared with the
    // first query, not with the one read from the GET.
    ASSERT_TRUE(parse_station_post(*query_testing::encode_post(station), station_again, error)) << error.message;
    EXPECT_EQ(describe(station_again), describe(station));

    // A POST of two lines has no GET form.
    DATASELECT_QUERY two;
    // The lines differ in the station alone. They could be merged into one list, but the encoder
    // does not attempt that.
    ASSERT_TRUE(parse_dataselect_post("XX A * * 2024-01-01\nXX B * * 2024-01-01", two, error));
    // A GET has one set of codes and one window, so the encoder answers with no value here instead
    // of writing just the first line.
    EXPECT_FALSE(query_testing::encode_get(two));
    // The exact text is pinned once, here. An open code is written as *, an open end is left out,
    // times have six decimals and a Z, each line has its line end, and options at their defaults
    // get no key line. Comparing the optional with a text also fails if it holds no value.
    EXPECT_EQ(query_testing::encode_post(two),
              "XX A * * 2024-01-01T00:00:00.000000Z\nXX B * * 2024-01-01T00:00:00.000000Z\n");
}

}  // namespace
}  // namespace vesk::serve
