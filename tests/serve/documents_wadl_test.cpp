// The application.wadl of each service, read by xmllint as clients' XML
// parsers read it: well formed, every element in the WADL namespace as the
// default namespace, the parameters of each GET method exactly those the
// server takes and under their long names, with types, styles and
// defaults a client can convert, and the limits in the query method's
// documentation.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "fdsn_documents.h"
#include "support/temp_folder.h"

namespace vesk::serve {
namespace {

// XPath compares namespaces as plain strings, so this has to equal the document's xmlns value
// character for character.
const char* const wadl_namespace = "http://wadl.dev.java.net/2009/02";

// Holds one service's document as a file for as long as the object lives, since xmllint is given a
// path to read. The folder is a member so that it stays around as long as the path into it. Each
// query starts xmllint anew on the same file.
class WADL_FILE {
public:
    // The document is written once, here; the const methods below only read it, so their order
    // does not matter.
    WADL_FILE(FDSN_SERVICE service, const WADL_LIMITS& limits) {
        const std::string text = wadl(service, limits);
        path_ = folder_.write("application.wadl", std::vector<uint8_t>(text.begin(), text.end()));
    }

    // What xmllint writes for `arguments` on the file; its exit status in
    // `status`.
    std::string xmllint(const std::string& arguments, int& status) const {
#ifdef XMLLINT_PROGRAM
        // The program and the path are put in single quotes for the shell, while the arguments go
        // in as they are and have to be quoted by the caller. Standard error is joined to the
        // output, so a parser's complaint ends up in the returned text and shows in the failed
        // comparison.
        const std::string command = std::string("'") + XMLLINT_PROGRAM + "' " + arguments + " '" + path_ + "' 2>&1";
        std::FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) {
            // The status -1 stands for a run that gave no exit status. It cannot be mistaken for
            // one, as exit statuses are not negative.
            status = -1;
            return "";
        }
        std::string output;
        char buffer[4096];
        // fread does not end the buffer with a null, so exactly the count read is appended. A
        // count of 0, at the end of the output or on an error, ends the loop.
        for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, read);
        // The pipe is read to its end before this call: pclose waits for the program, which could
        // otherwise stay blocked on a full pipe.
        const int ended = pclose(pipe);
        // The exit status is packed in the value pclose returns and is defined only when the
        // program exited by itself; one ended by a signal gives -1.
        status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
        return output;
#else
        (void)arguments;
        // Without the program no test should get this far, as each begins with NEEDS_XMLLINT, but
        // the class still has to compile.
        status = -1;
        return "";
#endif
    }

    // The value of an XPath expression (written with double quotes only),
    // without the line end.
    std::string xpath(const std::string& expression) const {
        // The status is dropped on purpose of the comparison: when xmllint fails, its message
        // becomes the value, and the caller's EXPECT_EQ prints it.
        int status = 0;
        // The single quotes keep the shell from touching the brackets, dollar signs and double
        // quotes of the expression. A single quote inside it would end the argument early.
        std::string value = xmllint("--xpath '" + expression + "'", status);
        while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
        return value;
    }

    // The values of the attributes `//path/@name` selects.
    std::vector<std::string> names(const std::string& path) const {
        // Selected attributes are printed as name="starttime", not as bare values, so the values
        // are cut out of the quotes below. If nothing is selected the output has no such text and
        // the result is an empty vector.
        const std::string listed = xpath(path + "/@name");
        std::vector<std::string> found;
        // The expression is a named variable because the iterator keeps a pointer to it, and
        // iterators into the listed text, through the whole loop.
        const std::regex attribute("name=\"([^\"]*)\"");
        // The default-constructed iterator marks the end. Group 1 is the text between the quotes,
        // and repeated names stay repeated, which the check for duplicates needs.
        for (std::sregex_iterator match(listed.begin(), listed.end(), attribute), end; match != end; ++match)
            found.push_back((*match)[1]);
        return found;
    }

private:
    testing::TEMP_FOLDER folder_;
    std::string path_;
};

// XPath steps that match an element of the WADL namespace by its local
// name, as a client that maps the default namespace to a prefix matches it.
std::string step(const std::string& name) {
    // A bare name such as param in XPath 1.0 selects elements in no namespace, so it would find
    // nothing in a document with a default namespace. Only double quotes are used, as xpath() puts
    // the whole expression in single ones.
    return "*[local-name()=\"" + name + "\" and namespace-uri()=\"" + wadl_namespace + "\"]";
}

// Selects the parameters that are direct children of the request of one GET method. The id alone
// would not say which HTTP method is meant, and the name alone would mix query with extent.
// Callers append a further predicate or /@name to the result.
std::string get_parameters(const std::string& method_id) {
    return "//" + step("method") + "[@name=\"GET\" and @id=\"" + method_id + "\"]/" + step("request") + "/" +
           step("param");
}

#ifdef XMLLINT_PROGRAM
#define NEEDS_XMLLINT()
#else
// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and the test would go on. The caller's semicolon ends the statement in
// both forms.
#define NEEDS_XMLLINT() GTEST_SKIP() << "xmllint was not found when the tests were configured"
#endif

const FDSN_SERVICE services[] = {FDSN_SERVICE::dataselect, FDSN_SERVICE::station, FDSN_SERVICE::availability};

TEST(Wadl, IsWellFormedWadlInTheDefaultNamespace) {
    NEEDS_XMLLINT();
    for (const FDSN_SERVICE service : services) {
        // Limits are given here so that the text about them is part of what has to be well formed;
        // 1 << 20 is 1048576 bytes.
        const WADL_FILE file(service, {30000000, 1 << 20});
        const std::string name = service_path(service);
        int status = 0;
        // With --noout a good document prints nothing. As standard error is joined in, even a
        // warning that leaves the exit status at 0 fails this line.
        EXPECT_EQ(file.xmllint("--noout", status), "") << name;
        EXPECT_EQ(status, 0) << name;
        EXPECT_EQ(file.xpath("namespace-uri(/*)"), wadl_namespace) << name;
        // No prefix on the root: its name is its local name.
        EXPECT_EQ(file.xpath("name(/*)"), "application") << name;
        // Counts the strays over the whole tree, so one nested element that resets or changes the
        // namespace is enough to fail.
        EXPECT_EQ(file.xpath("count(//*[namespace-uri()!=\"" + std::string(wadl_namespace) + "\"])"), "0") << name;
        // The types' prefix is bound to XML Schema.
        EXPECT_EQ(file.xpath("string(/*/namespace::xs)"), "http://www.w3.org/2001/XMLSchema") << name;
        // ObsPy tells the services apart by the base, relative or not.
        EXPECT_EQ(file.xpath("count(/" + step("application") + "/" + step("resources") + ")"), "1") << name;
        // The base is the bare path without a host, so the document does not depend on the address
        // the server is reached by.
        EXPECT_EQ(file.xpath("string(/" + step("application") + "/" + step("resources") + "/@base)"),
                  service_path(service))
            << name;
    }
}

// The lists are compared as sets, so the order in the document is free, while a missing or an
// extra parameter fails. The two availability methods differ in one name: mergegaps is taken by
// query and not by extent.
TEST(Wadl, GetMethodsListExactlyTheParametersTaken) {
    NEEDS_XMLLINT();
    const struct {
        FDSN_SERVICE service;
        const char* method;
        std::vector<std::string> parameters;
    } cases[] = {
        {FDSN_SERVICE::dataselect, "query",
         {"starttime", "endtime", "network", "station", "location", "channel", "quality", "minimumlength",
          "longestonly", "format", "nodata"}},
        {FDSN_SERVICE::station, "query",
         {"starttime", "endtime", "startbefore", "startafter", "endbefore", "endafter", "network", "station",
          "location", "channel", "minlatitude", "maxlatitude", "minlongitude", "maxlongitude", "latitude",
          "longitude", "minradius", "maxradius", "level", "includerestricted", "includeavailability",
          "updatedafter", "matchtimeseries", "format", "nodata"}},
        {FDSN_SERVICE::availability, "query",
         {"network", "station", "location", "channel", "starttime", "endtime", "quality", "merge", "mergegaps",
          "show", "orderby", "limit", "includerestricted", "format", "nodata"}},
        {FDSN_SERVICE::availability, "extent",
         {"network", "station", "location", "channel", "starttime", "endtime", "quality", "merge", "show",
          "orderby", "limit", "includerestricted", "format", "nodata"}},
    };
    // The parser accepts these spellings, but the document must not offer them beside the long
    // names.
    const std::set<std::string> short_names = {"net", "sta", "loc", "cha", "start", "end", "minlat",
                                               "maxlat", "minlon", "maxlon", "lat", "lon"};
    for (const auto& c : cases) {
        // The limits are left at their defaults, since they have no part in the parameter lists.
        const WADL_FILE file(c.service, {});
        const std::vector<std::string> listed = file.names(get_parameters(c.method));
        // Building a set drops repeats, which is why the vector is kept: its size is compared with
        // the set's below.
        const std::set<std::string> listed_set(listed.begin(), listed.end()), expected(c.parameters.begin(),
                                                                                         c.parameters.end());
        EXPECT_EQ(listed_set, expected) << service_path(c.service) << " " << c.method;
        EXPECT_EQ(listed.size(), listed_set.size()) << "a parameter listed twice in " << c.method;
        // This looks at each param element in the document, not just those of the GET method under
        // test.
        for (const std::string& name : file.names("//" + step("param")))
            EXPECT_EQ(short_names.count(name), 0u) << name << " in " << service_path(c.service);
        // ObsPy groups the parameters by the method's id: one query method.
        EXPECT_EQ(file.xpath("count(//" + step("method") + "[@id=\"" + c.method + "\"])"), "1");
    }
}

// The first loop holds rules for all parameters of a service by counting the elements that break
// them, so 0 is the good answer. The table after it pins single parameters.
TEST(Wadl, ParametersCarryTypesAndDefaultsClientsConvert) {
    NEEDS_XMLLINT();
    for (const FDSN_SERVICE service : services) {
        const WADL_FILE file(service, {});
        const std::string name = service_path(service);
        const std::string param = "//" + step("param");
        // not(@style="query") is also true for a parameter without the attribute; @style!="query"
        // would let that one pass, because a comparison with an empty node set is false.
        EXPECT_EQ(file.xpath("count(" + param + "[not(@style=\"query\")])"), "0") << name;
        // The same form makes a missing type count as a wrong one.
        EXPECT_EQ(file.xpath("count(" + param + "[not(@type=\"xs:date\" or @type=\"xs:string\" or "
                                                "@type=\"xs:double\" or @type=\"xs:long\" or @type=\"xs:int\" or "
                                                "@type=\"xs:boolean\")])"),
                  "0")
            << name;
        // A boolean need not have a default, so its presence is tested first and just the odd
        // values are counted.
        EXPECT_EQ(file.xpath("count(" + param + "[@type=\"xs:boolean\" and @default and @default!=\"true\" and "
                                                "@default!=\"false\"])"),
                  "0")
            << name;
        // A reader converting each option by the type would read "false" as true.
        EXPECT_EQ(file.xpath("count(" + param + "[@type=\"xs:boolean\"]/" + step("option") + ")"), "0") << name;
        // NaN does not equal itself, so the number is turned into text to detect it: a default of
        // 0.0 becomes "0" and passes, while one that is no number becomes "NaN" and is counted.
        EXPECT_EQ(file.xpath("count(" + param + "[(@type=\"xs:double\" or @type=\"xs:int\" or @type=\"xs:long\") "
                                                "and @default and string(number(@default))=\"NaN\"])"),
                  "0")
            << name;
        // Being a number is not enough for an option of an integer type: 1.5 passes number() but
        // not an integer conversion, so a point is refused as well.
        EXPECT_EQ(file.xpath("count(" + param + "[(@type=\"xs:int\" or @type=\"xs:long\")]/" + step("option") +
                             "[string(number(@value))=\"NaN\" or contains(@value, \".\")])"),
                  "0")
            << name;
    }

    // One row for each kind of parameter: times, codes, numbers, flags and choices. merge appears
    // for both availability methods because extent does not offer overlap.
    const struct {
        FDSN_SERVICE service;
        const char* method;
        const char* parameter;
        const char* type;
        // An empty text stands for no default: string() of an attribute that is absent is empty.
        const char* default_value;
        const char* options;  // each followed by a space
    } cases[] = {
        {FDSN_SERVICE::dataselect, "query", "starttime", "xs:date", "", ""},
        {FDSN_SERVICE::dataselect, "query", "network", "xs:string", "", ""},
        {FDSN_SERVICE::dataselect, "query", "quality", "xs:string", "B", "D R Q M B "},
        {FDSN_SERVICE::dataselect, "query", "minimumlength", "xs:double", "0.0", ""},
        {FDSN_SERVICE::dataselect, "query", "longestonly", "xs:boolean", "false", ""},
        {FDSN_SERVICE::dataselect, "query", "nodata", "xs:int", "204", "204 404 "},
        {FDSN_SERVICE::station, "query", "minlatitude", "xs:double", "-90.0", ""},
        {FDSN_SERVICE::station, "query", "maxradius", "xs:double", "180.0", ""},
        {FDSN_SERVICE::station, "query", "level", "xs:string", "station", "network station channel response "},
        {FDSN_SERVICE::station, "query", "includerestricted", "xs:boolean", "true", ""},
        {FDSN_SERVICE::station, "query", "updatedafter", "xs:date", "", ""},
        {FDSN_SERVICE::station, "query", "format", "xs:string", "xml", "xml text "},
        {FDSN_SERVICE::availability, "query", "merge", "xs:string", "", "samplerate quality overlap "},
        {FDSN_SERVICE::availability, "extent", "merge", "xs:string", "", "samplerate quality "},
        {FDSN_SERVICE::availability, "query", "mergegaps", "xs:double", "", ""},
        {FDSN_SERVICE::availability, "query", "show", "xs:string", "", "latestupdate "},
        {FDSN_SERVICE::availability, "query", "limit", "xs:long", "", ""},
        {FDSN_SERVICE::availability, "extent", "orderby", "xs:string", "nslc_time_quality_samplerate",
         "nslc_time_quality_samplerate timespancount timespancount_desc latestupdate latestupdate_desc "},
        {FDSN_SERVICE::availability, "query", "format", "xs:string", "text", "text geocsv json request "},
        {FDSN_SERVICE::availability, "extent", "includerestricted", "xs:boolean", "false", ""},
    };
    for (const auto& c : cases) {
        const WADL_FILE file(c.service, {});
        const std::string param = get_parameters(c.method) + "[@name=\"" + c.parameter + "\"]";
        EXPECT_EQ(file.xpath("string(" + param + "/@type)"), c.type) << c.parameter;
        EXPECT_EQ(file.xpath("string(" + param + "/@default)"), c.default_value) << c.parameter;
        std::string options;
        // The attributes come in document order, so the options are checked in the order a client
        // would show them. Without options the output has no value="..." in it and the collected
        // text stays empty.
        const std::string listed = file.xpath(param + "/" + step("option") + "/@value");
        const std::regex value("value=\"([^\"]*)\"");
        for (std::sregex_iterator match(listed.begin(), listed.end(), value), end; match != end; ++match)
            options += (*match)[1].str() + " ";
        // Two options 204 and 404 are collected as "204 404 ", with the space at the end that the
        // table also has.
        EXPECT_EQ(options, c.options) << c.parameter;
    }
}

TEST(Wadl, EveryServiceHasItsResourcesAndMethods) {
    NEEDS_XMLLINT();
    // Builds a count of the methods directly under the resource with that path. Counting, instead
    // of testing for presence, also catches a method listed twice.
    const auto method = [](const char* resource, const char* name) {
        return "count(//" + step("resource") + "[@path=\"" + resource + "\"]/" + step("method") + "[@name=\"" +
               name + "\"])";
    };
    for (const FDSN_SERVICE service : services) {
        const WADL_FILE file(service, {});
        const std::string name = service_path(service);
        EXPECT_EQ(file.xpath(method("query", "GET")), "1") << name;
        EXPECT_EQ(file.xpath(method("query", "POST")), "1") << name;
        EXPECT_EQ(file.xpath(method("version", "GET")), "1") << name;
        EXPECT_EQ(file.xpath(method("application.wadl", "GET")), "1") << name;
        // extent belongs to the availability service alone; for the others the count has to be 0,
        // so that a client is not offered a path they lack.
        const bool availability = service == FDSN_SERVICE::availability;
        EXPECT_EQ(file.xpath(method("extent", "GET")), availability ? "1" : "0") << name;
        EXPECT_EQ(file.xpath(method("extent", "POST")), availability ? "1" : "0") << name;
        // Only the query methods take parameters.
        EXPECT_EQ(file.xpath("count(//" + step("method") + "[@id=\"version\" or @id=\"application.wadl\"]//" +
                             step("param") + ")"),
                  "0")
            << name;
    }
}

TEST(Wadl, DocumentsTheLimits) {
    NEEDS_XMLLINT();
    // Takes the doc that is a direct child of the GET query method, so text elsewhere in the
    // document cannot satisfy the searches below.
    const std::string query_doc = "string(//" + step("method") + "[@name=\"GET\" and @id=\"query\"]/" + step("doc") + ")";
    const WADL_FILE limited(FDSN_SERVICE::dataselect, {30000000, 1048576});
    // Only fragments are looked for, which leaves the wording around the numbers free.
    const std::string limits = limited.xpath(query_doc);
    EXPECT_NE(limits.find("at most 30000000 samples"), std::string::npos) << limits;
    // A client should learn from the text which status answers a request over the limit.
    EXPECT_NE(limits.find("413"), std::string::npos) << limits;
    EXPECT_NE(limits.find("1048576 bytes"), std::string::npos) << limits;

    // Limits left at their defaults mean none, and the text has to say so instead of naming a
    // number.
    const WADL_FILE unlimited(FDSN_SERVICE::dataselect, {});
    EXPECT_NE(unlimited.xpath(query_doc).find("No limit"), std::string::npos);
}

}  // namespace
}  // namespace vesk::serve
