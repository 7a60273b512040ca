// Reading StationXML documents into the station metadata, with pugixml.
//
// What is read is refused rather than guessed at: a document type
// declaration (so that no DTD, external entity or entity expansion is ever
// followed; pugixml itself never expands an entity it does not define),
// malformed XML, a root that is not FDSNStationXML 1.0 to 1.2, an element
// or attribute the schema requires of the parts read here missing, and a
// number or time that is not one. Each refusal names the file and line.
#include "station_xml_read.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <pugixml.hpp>

#include "fdsn_time.h"

namespace vesk::metadata {

namespace {

// Compared exactly with the root's namespace. It is the same for all the versions accepted, which
// schemaVersion tells apart.
constexpr const char* station_namespace = "http://www.fdsn.org/xml/station/1";

struct READ_FAILURE {
    int line = 0;
    std::string reason;
};

// Changes ASCII letters only, whatever the locale, so codes read here match those the lookups put
// in upper case the same way.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The pointer must not be null. pugixml gives "" for an absent attribute or text, so what is
// missing and what is blank both come out empty.
std::string trimmed(const char* text) {
    std::string value = text;
    const std::size_t first = value.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    const std::size_t last = value.find_last_not_of(" \t\r\n");
    return value.substr(first, last - first + 1);
}

// xs:dateTime as StationXML writes it: YYYY-MM-DDTHH:MM:SS with an
// optional fraction (any number of digits, kept to the microsecond) and an
// optional zone (Z or ±HH:MM; none is read as UTC).
std::optional<int64_t> parse_date_time(const std::string& text) {
    // Works from the end of the text: the zone is taken off first, then the fraction is checked
    // and cut, and what remains goes to parse_fdsn_time. The offset is applied last.
    std::string value = text;
    int64_t offset_us = 0;
    if (!value.empty() && (value.back() == 'Z' || value.back() == 'z')) {
        value.pop_back();
    } else if (value.size() > 6 && (value[value.size() - 6] == '+' || value[value.size() - 6] == '-') &&
               value[value.size() - 3] == ':') {
        // The last six characters, such as "+02:00". A time without a zone does not get here: in
        // "2020-01-01T00:00:00" the sixth character from the end is a colon, not a sign.
        const std::string zone = value.substr(value.size() - 6);
        int hours = 0, minutes = 0;
        const char* z = zone.c_str();
        // Each number must end exactly at the colon or at the end of the text, so "+2x:00" is
        // refused and not read as two hours.
        if (std::from_chars(z + 1, z + 3, hours).ptr != z + 3 || std::from_chars(z + 4, z + 6, minutes).ptr != z + 6 ||
            hours > 14 || minutes > 59)
            return std::nullopt;
        // "+02:00" gives 120 minutes, or 7,200,000,000 microseconds. That is more than a 32-bit
        // int holds, hence the int64_t factor.
        offset_us = (hours * 60 + minutes) * int64_t{60'000'000} * (zone[0] == '+' ? 1 : -1);
        value.resize(value.size() - 6);
    }
    if (value.find('T') == std::string::npos) return std::nullopt;  // a dateTime has its time of day
    const std::size_t point = value.find('.');
    if (point != std::string::npos) {
        // A point must be followed by digits and nothing else, so "12." and "12.5x" are refused.
        const std::size_t digits = value.size() - point - 1;
        if (digits == 0 || value.find_first_not_of("0123456789", point + 1) != std::string::npos) return std::nullopt;
        // Keeps the point and six digits, cutting without rounding: "12.1234567" becomes
        // "12.123456".
        if (digits > 6) value.resize(point + 7);
    }
    const std::optional<int64_t> time = serve::parse_fdsn_time(value);
    if (!time) return std::nullopt;
    // A zone east of UTC is ahead of it, so its offset is subtracted: 02:00:00+02:00 is midnight
    // UTC.
    return *time - offset_us;
}

// One document being read: its lines, the prefix of StationXML's
// namespace, and the lookups that refuse what the schema requires.
class DOCUMENT_READER {
public:
    // Notes where each line ends, in rising order, which the binary search in line_at relies on.
    // The text must be the same one pugixml parses, or the offsets will not agree.
    DOCUMENT_READER(const std::string& text, const std::string& path) : path_(path) {
        for (std::size_t at = 0; at < text.size(); ++at)
            if (text[at] == '\n') newlines_.push_back(at);
    }

    int line_at(std::ptrdiff_t offset) const {
        if (offset < 0) return 0;
        return static_cast<int>(std::upper_bound(newlines_.begin(), newlines_.end(), static_cast<std::size_t>(offset)) -
                                newlines_.begin()) +
               1;
    }
    int line_of(pugi::xml_node node) const { return line_at(node.offset_debug()); }

    // Being noreturn, it lets callers end a chain of cases with it and return nothing. It must run
    // inside the try block of read_station_xml, the only place that catches what it throws.
    [[noreturn]] void fail(pugi::xml_node node, const std::string& reason) const {
        throw READ_FAILURE{line_of(node), reason};
    }

    // Stored with its colon, "fsx" as "fsx:", so that one comparison checks both. It must be set
    // before any child is looked up.
    void set_prefix(const std::string& prefix) { prefix_ = prefix.empty() ? "" : prefix + ":"; }

    // The element's name without StationXML's prefix; empty for an element
    // of another namespace.
    std::string local_name(pugi::xml_node node) const {
        // The namespace is judged by the root's prefix alone. With "fsx:" in use, "fsx:Network"
        // gives "Network" and a bare "Network" gives ""; with no prefix, a name with a colon gives
        // "".
        const std::string name = node.name();
        if (prefix_.empty()) return name.find(':') == std::string::npos ? name : "";
        return name.compare(0, prefix_.size(), prefix_) == 0 ? name.substr(prefix_.size()) : "";
    }

    // Looks at direct children only and gives the first match, or a null node that tests false.
    // Elements of other namespaces have the local name "" and so match no name asked for.
    pugi::xml_node child(pugi::xml_node parent, const char* name) const {
        for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling())
            if (node.type() == pugi::node_element && local_name(node) == name) return node;
        return {};
    }
    // Keeps the order of the document, which becomes the order of the stations, channels and
    // stages; empty when there are none.
    std::vector<pugi::xml_node> children(pugi::xml_node parent, const char* name) const {
        std::vector<pugi::xml_node> found;
        for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling())
            if (node.type() == pugi::node_element && local_name(node) == name) found.push_back(node);
        return found;
    }
    // Asks only that the element is there; a blank one passes. The failure names the parent's
    // line, as a missing child has none.
    pugi::xml_node required(pugi::xml_node parent, const char* name) const {
        pugi::xml_node node = child(parent, name);
        if (!node) fail(parent, std::string(parent.name()) + " has no " + name + ", which StationXML requires");
        return node;
    }

    // The whole trimmed text must be one finite number. "1.5 m" fails because reading stops early,
    // and "inf" or "nan", which from_chars takes, fail the isfinite check. The decimal point does
    // not depend on the locale.
    double number_of(pugi::xml_node node) const {
        const std::string text = trimmed(node.child_value());
        double value = 0;
        const char* begin = text.c_str();
        const char* end = begin + text.size();
        // xs:double allows a leading '+', which from_chars does not take.
        if (begin != end && *begin == '+') ++begin;
        const auto [stop, failure] = std::from_chars(begin, end, value);
        if (text.empty() || failure != std::errc() || stop != end || !std::isfinite(value))
            fail(node, std::string(node.name()) + ": '" + text + "' is not a number");
        return value;
    }
    // Only absence gives an unset value. An element that is there but blank or malformed is
    // refused like a required one.
    std::optional<double> number(pugi::xml_node parent, const char* name) const {
        pugi::xml_node node = child(parent, name);
        if (!node) return std::nullopt;
        return number_of(node);
    }
    double required_number(pugi::xml_node parent, const char* name) const {
        return number_of(required(parent, name));
    }
    // "3.0" is refused because reading stops at the point, and a number too large for an int is
    // refused by the error from_chars gives.
    int integer_of(pugi::xml_node node) const {
        const std::string text = trimmed(node.child_value());
        int value = 0;
        const auto [stop, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || failure != std::errc() || stop != text.data() + text.size())
            fail(node, std::string(node.name()) + ": '" + text + "' is not a whole number");
        return value;
    }
    // Gives "" both for an element that is absent and for a blank one. Callers that must tell them
    // apart use required or child.
    std::string text(pugi::xml_node parent, const char* name) const {
        pugi::xml_node node = child(parent, name);
        return node ? trimmed(node.child_value()) : "";
    }
    // Empty text means that no time was given and is not an error, so attributes can be passed
    // without checking that they exist. `node` serves only to place the failure, and `what` to
    // name it.
    std::optional<int64_t> time_of(pugi::xml_node node, const std::string& what, const std::string& text) const {
        if (text.empty()) return std::nullopt;
        const std::optional<int64_t> time = parse_date_time(text);
        if (!time) fail(node, what + ": '" + text + "' is not a time (YYYY-MM-DDTHH:MM:SS, UTC)");
        return time;
    }

    const std::string& path() const { return path_; }

private:
    std::string path_;
    // Byte offsets of the newlines, rising.
    std::vector<std::size_t> newlines_;
    // With its colon; empty when StationXML is the default namespace, and until set_prefix is
    // called.
    std::string prefix_;
};

// The units element and its Name must both be there, though the name may be blank; the description
// is optional.
RESPONSE_UNITS read_units(const DOCUMENT_READER& reader, pugi::xml_node parent, const char* name) {
    pugi::xml_node units = reader.required(parent, name);
    RESPONSE_UNITS read;
    pugi::xml_node unit_name = reader.required(units, "Name");
    read.name = trimmed(unit_name.child_value());
    read.description = reader.text(units, "Description");
    return read;
}

// Takes a null node and gives equipment with `given` false, so callers can pass the result of
// child without a test.
EQUIPMENT read_equipment(const DOCUMENT_READER& reader, pugi::xml_node node) {
    EQUIPMENT equipment;
    if (!node) return equipment;
    equipment.given = true;
    equipment.type = reader.text(node, "Type");
    equipment.description = reader.text(node, "Description");
    equipment.manufacturer = reader.text(node, "Manufacturer");
    equipment.vendor = reader.text(node, "Vendor");
    equipment.model = reader.text(node, "Model");
    equipment.serial_number = reader.text(node, "SerialNumber");
    return equipment;
}

// Fills the part that networks, stations and channels share; each reader calls it first and then
// reads its own fields. `xml` is left to the caller, which holds the document.
void read_node(const DOCUMENT_READER& reader, pugi::xml_node node, METADATA_NODE& read) {
    pugi::xml_attribute code = node.attribute("code");
    if (!code) reader.fail(node, std::string(node.name()) + " has no code, which StationXML requires");
    read.code = upper(trimmed(code.value()));
    // An absent date stays unset, which covers() takes as an epoch open on that side.
    read.start_us = reader.time_of(node, "startDate", node.attribute("startDate").value());
    read.end_us = reader.time_of(node, "endDate", node.attribute("endDate").value());
    // An absent status stays unset and is not taken as open: channel_closed then asks the level
    // above, where "open" would have ended the search. The words must match in lower case.
    if (pugi::xml_attribute status = node.attribute("restrictedStatus")) {
        const std::string value = trimmed(status.value());
        if (value == "open") read.restricted = RESTRICTED_STATUS::open;
        else if (value == "closed") read.restricted = RESTRICTED_STATUS::closed;
        else if (value == "partial") read.restricted = RESTRICTED_STATUS::partial;
        else reader.fail(node, "restrictedStatus: '" + value + "' is none of open, closed and partial");
    }
    read.alternate_code = node.attribute("alternateCode").value();
    read.historical_code = node.attribute("historicalCode").value();
    read.description = reader.text(node, "Description");
    for (pugi::xml_node identifier : reader.children(node, "Identifier"))
        read.identifiers.push_back({identifier.attribute("type").value(), trimmed(identifier.child_value())});
    for (pugi::xml_node comment : reader.children(node, "Comment")) {
        COMMENT read_comment;
        read_comment.value = trimmed(reader.required(comment, "Value").child_value());
        // Unlike the epoch of the node itself, these times are child elements, so their text is
        // looked up first.
        read_comment.begin_us = reader.time_of(comment, "BeginEffectiveTime", reader.text(comment, "BeginEffectiveTime"));
        read_comment.end_us = reader.time_of(comment, "EndEffectiveTime", reader.text(comment, "EndEffectiveTime"));
        // The names of all authors go into one list; which names belonged to the same author is
        // not kept.
        for (pugi::xml_node author : reader.children(comment, "Author"))
            for (pugi::xml_node name : reader.children(author, "Name")) read_comment.authors.push_back(trimmed(name.child_value()));
        read_comment.subject = comment.attribute("subject").value();
        read.comments.push_back(std::move(read_comment));
    }
    read.place = {reader.path(), reader.line_of(node)};
}

// Serves both a stage's Polynomial and the whole channel's InstrumentPolynomial. It does not read
// the units, which the two callers store in different places.
POLYNOMIAL read_polynomial(const DOCUMENT_READER& reader, pugi::xml_node node) {
    POLYNOMIAL polynomial;
    polynomial.approximation_type = reader.text(node, "ApproximationType");
    // The type may be left out, and MACLAURIN then stands for it. The bounds and the error below
    // have no such default and are refused when missing.
    if (polynomial.approximation_type.empty()) polynomial.approximation_type = "MACLAURIN";
    polynomial.frequency_lower = reader.required_number(node, "FrequencyLowerBound");
    polynomial.frequency_upper = reader.required_number(node, "FrequencyUpperBound");
    polynomial.approximation_lower = reader.required_number(node, "ApproximationLowerBound");
    polynomial.approximation_upper = reader.required_number(node, "ApproximationUpperBound");
    polynomial.maximum_error = reader.required_number(node, "MaximumError");
    // Kept in document order; no attribute of a coefficient is looked at.
    for (pugi::xml_node coefficient : reader.children(node, "Coefficient"))
        polynomial.coefficients.push_back(reader.number_of(coefficient));
    return polynomial;
}

// Values in braces are evaluated from left to right, so with both parts missing it is Real that is
// reported.
std::complex<double> read_root(const DOCUMENT_READER& reader, pugi::xml_node node) {
    return {reader.required_number(node, "Real"), reader.required_number(node, "Imaginary")};
}

// The filter's own units and names, common to every kind.
void read_filter_head(const DOCUMENT_READER& reader, pugi::xml_node filter, RESPONSE_STAGE& stage) {
    stage.filter_name = filter.attribute("name").value();
    stage.description = reader.text(filter, "Description");
    stage.input_units = read_units(reader, filter, "InputUnits");
    stage.output_units = read_units(reader, filter, "OutputUnits");
}

// Reads the number, then at most one filter, then the decimation and the gain, which stand beside
// the filter and not in it. Each step throws on what it cannot take, so a stage that is returned
// has been read in full.
RESPONSE_STAGE read_stage(const DOCUMENT_READER& reader, pugi::xml_node node) {
    RESPONSE_STAGE stage;
    stage.line = reader.line_of(node);
    pugi::xml_attribute number = node.attribute("number");
    if (!number) reader.fail(node, "Stage has no number, which StationXML requires");
    {
        const std::string text = trimmed(number.value());
        // Writes straight into stage.number; the check that follows refuses "1a", where reading
        // stops before the end.
        const auto [stop, failure] = std::from_chars(text.data(), text.data() + text.size(), stage.number);
        if (text.empty() || failure != std::errc() || stop != text.data() + text.size())
            reader.fail(node, "Stage number: '" + text + "' is not a whole number");
    }
    // The first kind found in this order is read, and any other filter in the same stage is passed
    // over. A stage with none of them, such as one with only a gain, keeps the default filter of
    // RESPONSE_STAGE.
    if (pugi::xml_node pz = reader.child(node, "PolesZeros")) {
        stage.filter = STAGE_FILTER::poles_zeros;
        read_filter_head(reader, pz, stage);
        // A missing type comes back as "" and falls through to the refusal, which points at the
        // type element when there is one and otherwise at the filter.
        const std::string type = reader.text(pz, "PzTransferFunctionType");
        if (type == "LAPLACE (RADIANS/SECOND)") stage.poles_zeros.transfer = TRANSFER_FUNCTION::laplace_radians;
        else if (type == "LAPLACE (HERTZ)") stage.poles_zeros.transfer = TRANSFER_FUNCTION::laplace_hertz;
        else if (type == "DIGITAL (Z-TRANSFORM)") stage.poles_zeros.transfer = TRANSFER_FUNCTION::digital;
        else reader.fail(reader.child(pz, "PzTransferFunctionType") ? reader.child(pz, "PzTransferFunctionType") : pz,
                         "PzTransferFunctionType: '" + type +
                             "' is none of LAPLACE (RADIANS/SECOND), LAPLACE (HERTZ) and DIGITAL (Z-TRANSFORM)");
        stage.poles_zeros.normalization_factor = reader.required_number(pz, "NormalizationFactor");
        stage.poles_zeros.normalization_frequency = reader.required_number(pz, "NormalizationFrequency");
        // Both lists may be empty: a filter without zeros or poles is accepted.
        for (pugi::xml_node zero : reader.children(pz, "Zero")) stage.poles_zeros.zeros.push_back(read_root(reader, zero));
        for (pugi::xml_node pole : reader.children(pz, "Pole")) stage.poles_zeros.poles.push_back(read_root(reader, pole));
    } else if (pugi::xml_node cf = reader.child(node, "Coefficients")) {
        stage.filter = STAGE_FILTER::coefficients;
        read_filter_head(reader, cf, stage);
        // Must be one of the three texts exactly, so a missing type is refused as well.
        const std::string type = reader.text(cf, "CfTransferFunctionType");
        if (type == "ANALOG (RADIANS/SECOND)") stage.coefficients.transfer = COEFFICIENTS_TRANSFER::analog_radians;
        else if (type == "ANALOG (HERTZ)") stage.coefficients.transfer = COEFFICIENTS_TRANSFER::analog_hertz;
        else if (type == "DIGITAL") stage.coefficients.transfer = COEFFICIENTS_TRANSFER::digital;
        else reader.fail(cf, "CfTransferFunctionType: '" + type +
                                 "' is none of ANALOG (RADIANS/SECOND), ANALOG (HERTZ) and DIGITAL");
        for (pugi::xml_node n : reader.children(cf, "Numerator")) stage.coefficients.numerators.push_back(reader.number_of(n));
        for (pugi::xml_node d : reader.children(cf, "Denominator"))
            stage.coefficients.denominators.push_back(reader.number_of(d));
    } else if (pugi::xml_node fir = reader.child(node, "FIR")) {
        stage.filter = STAGE_FILTER::fir;
        read_filter_head(reader, fir, stage);
        // Has no default: a FIR without Symmetry is refused, as a wrong guess would change what
        // the coefficients mean.
        const std::string symmetry = reader.text(fir, "Symmetry");
        if (symmetry == "NONE") stage.fir.symmetry = FIR_SYMMETRY::none;
        else if (symmetry == "EVEN") stage.fir.symmetry = FIR_SYMMETRY::even;
        else if (symmetry == "ODD") stage.fir.symmetry = FIR_SYMMETRY::odd;
        else reader.fail(fir, "Symmetry: '" + symmetry + "' is none of NONE, EVEN and ODD");
        // Stored as written. For a symmetric filter they are not expanded here, so whoever uses
        // them must look at `symmetry` too.
        for (pugi::xml_node c : reader.children(fir, "NumeratorCoefficient"))
            stage.fir.coefficients.push_back(reader.number_of(c));
    } else if (pugi::xml_node list = reader.child(node, "ResponseList")) {
        stage.filter = STAGE_FILTER::response_list;
        read_filter_head(reader, list, stage);
        // Every element needs all three numbers; the order of the document is kept and not sorted
        // by frequency.
        for (pugi::xml_node element : reader.children(list, "ResponseListElement"))
            stage.response_list.elements.push_back({reader.required_number(element, "Frequency"),
                                                    reader.required_number(element, "Amplitude"),
                                                    reader.required_number(element, "Phase")});
    } else if (pugi::xml_node polynomial = reader.child(node, "Polynomial")) {
        stage.filter = STAGE_FILTER::polynomial;
        read_filter_head(reader, polynomial, stage);
        stage.polynomial = read_polynomial(reader, polynomial);
    }
    // Outside the chain of filters, so it is read for any kind. Factor and Offset must be whole
    // numbers, while Delay and Correction may have fractions.
    if (pugi::xml_node decimation = reader.child(node, "Decimation")) {
        DECIMATION read;
        read.input_sample_rate = reader.required_number(decimation, "InputSampleRate");
        read.factor = reader.integer_of(reader.required(decimation, "Factor"));
        read.offset = reader.integer_of(reader.required(decimation, "Offset"));
        read.delay = reader.required_number(decimation, "Delay");
        read.correction = reader.required_number(decimation, "Correction");
        stage.decimation = read;
    }
    // Only a polynomial stage may go without a gain; any other is refused, including a stage with
    // no filter at all.
    if (pugi::xml_node gain = reader.child(node, "StageGain"))
        stage.gain = STAGE_GAIN{reader.required_number(gain, "Value"), reader.required_number(gain, "Frequency")};
    else if (stage.filter != STAGE_FILTER::polynomial)
        reader.fail(node, "Stage " + std::to_string(stage.number) + " has no StageGain, which StationXML requires");
    return stage;
}

// Each part is optional, so an empty Response still gives a response, with nothing in it. That
// differs from a channel without the element, whose `response` stays unset.
RESPONSE read_response(const DOCUMENT_READER& reader, pugi::xml_node node) {
    RESPONSE response;
    response.line = reader.line_of(node);
    response.resource_id = node.attribute("resourceId").value();
    if (pugi::xml_node sensitivity = reader.child(node, "InstrumentSensitivity")) {
        INSTRUMENT_SENSITIVITY read;
        read.value = reader.required_number(sensitivity, "Value");
        read.frequency = reader.required_number(sensitivity, "Frequency");
        read.input_units = read_units(reader, sensitivity, "InputUnits");
        read.output_units = read_units(reader, sensitivity, "OutputUnits");
        // The frequency range is optional, so these three may stay unset while the value,
        // frequency and units above are required.
        read.frequency_start = reader.number(sensitivity, "FrequencyStart");
        read.frequency_end = reader.number(sensitivity, "FrequencyEnd");
        read.frequency_db_variation = reader.number(sensitivity, "FrequencyDBVariation");
        response.sensitivity = read;
    }
    if (pugi::xml_node polynomial = reader.child(node, "InstrumentPolynomial")) {
        response.polynomial = read_polynomial(reader, polynomial);
        // read_polynomial leaves the units out, so they are read here from the same element.
        response.polynomial_input_units = read_units(reader, polynomial, "InputUnits");
        response.polynomial_output_units = read_units(reader, polynomial, "OutputUnits");
    }
    // Stages keep the order of the document; they are not sorted by number or checked for gaps.
    for (pugi::xml_node stage : reader.children(node, "Stage")) response.stages.push_back(read_stage(reader, stage));
    return response;
}

// Takes only the shared document from `document`, whose node is null, and pairs it with the
// channel's own node at the end.
METADATA_CHANNEL read_channel(const DOCUMENT_READER& reader, pugi::xml_node node, const XML_SOURCE& document) {
    METADATA_CHANNEL channel;
    read_node(reader, node, channel);
    // The attribute must be there even when empty: pugixml's test is false only for an absent one,
    // so locationCode="" passes.
    pugi::xml_attribute location = node.attribute("locationCode");
    if (!location) reader.fail(node, "Channel has no locationCode, which StationXML requires (it may be empty)");
    channel.location_code = upper(trimmed(location.value()));
    // The same rule as location_key follows, so a channel written with "--" is found by a search
    // for the empty location.
    if (channel.location_code == "--") channel.location_code.clear();
    channel.latitude = reader.required_number(node, "Latitude");
    channel.longitude = reader.required_number(node, "Longitude");
    channel.elevation = reader.required_number(node, "Elevation");
    channel.depth = reader.required_number(node, "Depth");
    // Azimuth and dip may be absent, unlike the position and depth above.
    channel.azimuth = reader.number(node, "Azimuth");
    channel.dip = reader.number(node, "Dip");
    for (pugi::xml_node type : reader.children(node, "Type")) channel.types.push_back(trimmed(type.child_value()));
    channel.sample_rate = reader.number(node, "SampleRate");
    // The ratio is read only when there is no SampleRate, so the plain rate wins when both are
    // given.
    if (!channel.sample_rate)
        if (pugi::xml_node ratio = reader.child(node, "SampleRateRatio")) {
            const int samples = reader.integer_of(reader.required(ratio, "NumberSamples"));
            const int seconds = reader.integer_of(reader.required(ratio, "NumberSeconds"));
            // One sample in 10 seconds gives 0.1; without the cast, whole-number division would
            // give 0. When the seconds are zero or negative the rate stays unset, which also
            // avoids dividing by zero.
            if (seconds > 0) channel.sample_rate = static_cast<double>(samples) / seconds;
        }
    channel.sensor = read_equipment(reader, reader.child(node, "Sensor"));
    channel.pre_amplifier = read_equipment(reader, reader.child(node, "PreAmplifier"));
    channel.data_logger = read_equipment(reader, reader.child(node, "DataLogger"));
    for (pugi::xml_node equipment : reader.children(node, "Equipment"))
        channel.equipment.push_back(read_equipment(reader, equipment));
    if (pugi::xml_node response = reader.child(node, "Response")) channel.response = read_response(reader, response);
    // The node is a bare pointer into the parsed tree, so it goes together with a share of the
    // document, which keeps the tree alive. Copying the node alone could leave it dangling.
    channel.xml = {document.document, node.internal_object()};
    return channel;
}

// A failure in any of its channels throws through here, so a station is never returned with some
// of its channels left out.
METADATA_STATION read_station(const DOCUMENT_READER& reader, pugi::xml_node node, const XML_SOURCE& document) {
    METADATA_STATION station;
    read_node(reader, node, station);
    station.latitude = reader.required_number(node, "Latitude");
    station.longitude = reader.required_number(node, "Longitude");
    station.elevation = reader.required_number(node, "Elevation");
    // Both Site and the Name in it must be there; the name itself may be blank.
    station.site_name = trimmed(reader.required(reader.required(node, "Site"), "Name").child_value());
    for (pugi::xml_node channel : reader.children(node, "Channel"))
        station.channels.push_back(read_channel(reader, channel, document));
    station.xml = {document.document, node.internal_object()};
    return station;
}

}  // namespace

// Parses the text, refuses a DOCTYPE, checks the root and version, reads the header and then the
// networks from the top down. On failure `metadata` is as it was, but `file` may be partly filled,
// so the caller must drop it, as read_text does.
bool read_station_xml(const std::string& text, const std::string& path, STATION_METADATA& metadata,
                      METADATA_FILE& file, std::string& error) {
    // Shared, because each network, station and channel keeps a share and the tree must outlive
    // this call.
    auto document = std::make_shared<pugi::xml_document>();
    DOCUMENT_READER reader(text, path);
    // parse_doctype keeps a document type declaration as a node, so that it
    // can be refused; nothing in it is ever read or followed.
    const pugi::xml_parse_result parsed =
        document->load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    // A syntax error comes as a result, not an exception, and is placed by the parser's offset,
    // since there is no node to ask.
    if (!parsed) {
        error = path + ":" + std::to_string(reader.line_at(parsed.offset)) + ": not well-formed XML: " +
                parsed.description();
        return false;
    }
    try {
        // Runs before the root is looked at, so a document with a DOCTYPE is refused for that,
        // whatever else it holds.
        for (pugi::xml_node node = document->first_child(); node; node = node.next_sibling())
            if (node.type() == pugi::node_doctype)
                reader.fail(node, "the document type declaration (DOCTYPE) is refused: StationXML needs none, and "
                                  "its entities and external references are never followed");
        pugi::xml_node root = document->document_element();
        const std::string root_name = root.name();
        // The prefix is the author's choice: "fsx:FDSNStationXML" gives prefix "fsx" and local
        // name "FDSNStationXML", and the namespace is then sought in "xmlns:fsx". Without a colon
        // it is sought in "xmlns".
        const std::size_t colon = root_name.find(':');
        const std::string prefix = colon == std::string::npos ? "" : root_name.substr(0, colon);
        const std::string local = colon == std::string::npos ? root_name : root_name.substr(colon + 1);
        const std::string namespace_attribute = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
        if (local != "FDSNStationXML" || std::string(root.attribute(namespace_attribute.c_str()).value()) != station_namespace)
            reader.fail(root, "the root is <" + root_name + ">, not StationXML's FDSNStationXML in " + station_namespace);
        // From here on child lookups work. Earlier the reader has no prefix, and elements such as
        // "fsx:Source" would not be found.
        reader.set_prefix(prefix);
        const std::string version = trimmed(root.attribute("schemaVersion").value());
        if (version.empty()) reader.fail(root, "FDSNStationXML has no schemaVersion, which StationXML requires");
        if (version != "1.0" && version != "1.1" && version != "1.2")
            reader.fail(root, "schemaVersion " + version + " is not read: StationXML 1.0, 1.1 and 1.2 are");
        file.station_xml = true;
        file.schema_version = version;
        file.source = trimmed(reader.required(root, "Source").child_value());
        // The result is dropped: the call only checks that Created is there and that its text,
        // unless blank, is a time.
        reader.time_of(reader.required(root, "Created"), "Created", reader.text(root, "Created"));
        file.sender = reader.text(root, "Sender");
        file.module = reader.text(root, "Module");
        file.module_uri = reader.text(root, "ModuleURI");
        const std::vector<pugi::xml_node> networks = reader.children(root, "Network");
        if (networks.empty()) reader.fail(root, "FDSNStationXML has no Network, which StationXML requires");
        // Carries the document down to the stations and channels, each of which puts in its own
        // node.
        const XML_SOURCE source{document, nullptr};
        // Networks gather here first, so that a failure in the last one leaves nothing of the
        // earlier ones in `metadata`.
        std::vector<METADATA_NETWORK> read;
        for (pugi::xml_node node : networks) {
            METADATA_NETWORK network;
            read_node(reader, node, network);
            for (pugi::xml_node station : reader.children(node, "Station"))
                network.stations.push_back(read_station(reader, station, source));
            network.xml = {document, node.internal_object()};
            read.push_back(std::move(network));
        }
        // All refusals lie behind this point. Networks are appended even when a code is already
        // there, as one code may have several epochs.
        for (METADATA_NETWORK& network : read) metadata.networks.push_back(std::move(network));
    } catch (const READ_FAILURE& failure) {
        // Gives the "FILE:LINE: reason" form that load promises.
        error = path + ":" + std::to_string(failure.line) + ": " + failure.reason;
        return false;
    }
    return true;
}

}  // namespace vesk::metadata
