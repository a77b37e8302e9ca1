#pragma once
// The small XML parts of a package (content types, relationships, the workbook,
// the calculation chain): their elements with attributes and byte positions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workbook/container/zip.h"

namespace zembrix::xlsx {

struct Element {
    std::string uri, local, qualified;                            // qualified as written, "x:c"
    std::vector<std::pair<std::string, std::string>> attributes;  // unqualified names; others as "uri local"
    std::uint64_t begin = 0, end = 0;                             // the whole element's markup
    int depth = 0;
    const char* get(std::string_view name) const;
};

std::vector<Element> parseElements(std::string_view xml, const std::string& part);

struct Relationship {
    std::string id, type, target;  // target resolved to a part name, no leading "/"
    bool external = false;
    std::uint64_t begin = 0, end = 0;
};
// The relationships of `source` ("" for the package); empty when it has none.
std::vector<Relationship> relationshipsOf(const zip::Archive& archive, std::string_view source);
std::string relationshipsPart(std::string_view source);
// "xl/worksheets/sheet1.xml" from source "xl/workbook.xml" and target "worksheets/sheet1.xml".
std::string resolveTarget(std::string_view source, std::string_view target);
bool typeIs(std::string_view type, std::string_view suffix);  // the relationship type's last segment

// The part's content type from [Content_Types].xml, or "".
std::string contentType(const std::vector<Element>& types, std::string_view part);

}  // namespace zembrix::xlsx
