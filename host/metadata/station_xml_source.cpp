// Writing the user's StationXML elements back as given, with the answer's
// edits.
#include "station_xml_source.h"

#include <algorithm>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <vector>

namespace vesk::metadata {

namespace {

constexpr const char* station_namespace = "http://www.fdsn.org/xml/station/1";

std::string local_name(const pugi::xml_node& node) {
    const std::string name = node.name();
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

bool is_base_head(const std::string& name) {
    return name == "Description" || name == "Identifier" || name == "Comment";
}

// What StationXML 1.0 allowed and the answers' version does not: a
// Channel's StorageFormat, and a Polynomial stage's StageGain. Both are
// left out, as FDSN's own transform of 1.0 documents leaves them out, so
// that a 1.0 file's elements served as given stay valid.
class OBSOLETE_ELEMENTS : public pugi::xml_tree_walker {
public:
    std::vector<pugi::xml_node> found;
    bool for_each(pugi::xml_node& node) override {
        if (node.type() != pugi::node_element) return true;
        const std::string name = local_name(node), parent = local_name(node.parent());
        if (name == "StorageFormat" && parent == "Channel") found.push_back(node);
        if (name == "StageGain" && parent == "Stage")
            for (pugi::xml_node sibling : node.parent().children())
                if (sibling.type() == pugi::node_element && local_name(sibling) == "Polynomial") found.push_back(node);
        return true;
    }
};

void drop_obsolete(pugi::xml_node element) {
    OBSOLETE_ELEMENTS obsolete;
    element.traverse(obsolete);
    for (pugi::xml_node node : obsolete.found) node.parent().remove_child(node);
}

}  // namespace

std::string source_element_text(const XML_SOURCE& source, const SOURCE_EDIT& edit) {
    if (!source.given()) return "";
    const pugi::xml_node original(source.node);
    pugi::xml_document scratch;
    pugi::xml_node copy = scratch.append_copy(original);

    // The namespaces in scope at the element, the nearest declaration of a
    // prefix winning, unless the element declares the prefix itself.
    std::set<std::string> declared;
    for (pugi::xml_attribute attribute = copy.first_attribute(); attribute; attribute = attribute.next_attribute())
        declared.insert(attribute.name());
    for (pugi::xml_node above = original.parent(); above && above.type() == pugi::node_element; above = above.parent())
        for (pugi::xml_attribute attribute = above.first_attribute(); attribute; attribute = attribute.next_attribute()) {
            const std::string name = attribute.name();
            if (name != "xmlns" && name.compare(0, 6, "xmlns:") != 0) continue;
            if (declared.count(name)) continue;
            declared.insert(name);
            if (name == "xmlns" && std::string(attribute.value()) == station_namespace) continue;
            copy.append_attribute(name.c_str()) = attribute.value();
        }

    if (!edit.restricted_status.empty()) {
        pugi::xml_attribute status = copy.attribute("restrictedStatus");
        if (!status) status = copy.append_attribute("restrictedStatus");
        status = edit.restricted_status.c_str();
    }

    if (!edit.start_date.empty() && !copy.attribute("startDate")) {
        // After the code, where readers and people look for it.
        pugi::xml_attribute code = copy.attribute("code");
        pugi::xml_attribute start =
            code ? copy.insert_attribute_after("startDate", code) : copy.prepend_attribute("startDate");
        start = edit.start_date.c_str();
    }

    std::vector<pugi::xml_node> dropped;
    for (pugi::xml_node child = copy.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        const std::string name = local_name(child);
        if (name == "DataAvailability" && !edit.availability.empty()) dropped.push_back(child);
        if (std::find(edit.left_out.begin(), edit.left_out.end(), name) != edit.left_out.end()) dropped.push_back(child);
    }
    for (pugi::xml_node child : dropped) copy.remove_child(child);
    drop_obsolete(copy);

    if (!edit.availability.empty()) {
        pugi::xml_document fragment;
        fragment.load_buffer(edit.availability.data(), edit.availability.size());
        pugi::xml_node before;
        for (pugi::xml_node child = copy.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element && !is_base_head(local_name(child))) {
                before = child;
                break;
            }
        for (pugi::xml_node part = fragment.first_child(); part; part = part.next_sibling())
            before ? copy.insert_copy_before(part, before) : copy.append_copy(part);
    }

    std::ostringstream out;
    copy.print(out, "  ", pugi::format_indent, pugi::encoding_utf8, static_cast<unsigned>(edit.depth));
    std::string text = out.str();
    if (edit.appended.empty()) return text;
    // The answer's children go before the closing tag; an element left
    // without children is opened and closed again around them.
    const std::string indentation(2 * static_cast<std::size_t>(edit.depth), ' ');
    const std::size_t opening = text.find('<');
    if (text.size() >= 3 && text.compare(text.size() - 3, 3, "/>\n") == 0 &&
        text.find('<', opening + 1) == std::string::npos) {
        const std::string name = copy.name();
        text.resize(text.size() - 3);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text + ">\n" + edit.appended + indentation + "</" + name + ">\n";
    }
    const std::size_t closing = text.rfind("</");
    return text.substr(0, closing - indentation.size()) + edit.appended + text.substr(closing - indentation.size());
}

}  // namespace vesk::metadata
