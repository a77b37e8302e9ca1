/*
 * Reads the small XML parts of a package into flat lists of elements with byte ranges, and follows
 * package relationships. relationshipsOf finds a source's .rels part with relationshipsPart and
 * parses it with parseElements. It keeps only Relationship elements in the package relationships
 * namespace, and resolves internal targets against the source with resolveTarget. contentType
 * looks up a part first among Override elements by part name, then among Default elements by
 * extension; both comparisons ignore ASCII case.
 */
#include "workbook/xlsx/package.h"

#include <cctype>
#include <cstring>
#include <string>

#include "workbook/container/xml.h"

namespace zembrix::xlsx {
namespace {

// Elements are listed in the order their start tags appear. open_ holds the indices of the
// elements still open, so end() updates the right one.
class Collector : public xml::Handler {
public:
    Collector(std::vector<Element>& out, xml::Parser& p) : out_(out), p_(p) {}
    void start(const xml::Name& name, const char** atts) override {
        Element e;
        e.uri = name.uri;
        e.local = name.local;
        e.qualified =
            name.prefix.empty() ? std::string(name.local) : std::string(name.prefix) + ":" + std::string(name.local);
        // atts is a null-terminated list of name and value pairs.
        for (; *atts; atts += 2) {
            std::string n = atts[0];
            // A name with \x1F separators is split into uri and local name and kept as "uri
            // local"; anything after a second separator is dropped.
            const std::size_t first = n.find('\x1F');
            if (first != std::string::npos) {
                const std::size_t second = n.find('\x1F', first + 1);
                n = n.substr(0, first) + " " +
                    n.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
            }
            e.attributes.emplace_back(std::move(n), atts[1]);
        }
        // begin and end cover the start tag for now. depth is 1 for the root element.
        e.begin = p_.offset();
        e.end = p_.offset() + p_.length();
        e.depth = static_cast<int>(open_.size()) + 1;
        open_.push_back(out_.size());
        out_.push_back(std::move(e));
    }
    void end(const xml::Name&) override {
        Element& e = out_[open_.back()];
        open_.pop_back();
        // An end event that reports markup extends the range through the end tag. One with zero
        // length leaves the start tag's end in place.
        if (p_.length() != 0) e.end = p_.offset() + p_.length();
    }

private:
    std::vector<Element>& out_;
    xml::Parser& p_;
    std::vector<std::size_t> open_;
};

}  // namespace

// Returns the first attribute with that exact stored name, or nullptr if there is none. The
// pointer is valid only as long as the Element lives and is unchanged.
const char* Element::get(std::string_view name) const {
    for (const auto& [n, v] : attributes)
        if (n == name) return v.c_str();
    return nullptr;
}

std::vector<Element> parseElements(std::string_view text, const std::string& part) {
    std::vector<Element> out;
    xml::Parser parser(nullptr, part);
    Collector collector(out, parser);
    parser.setHandler(collector);
    // The whole text is fed in one call, then finish() ends the parse; the elements are complete
    // once this returns.
    parser.feed(text);
    parser.finish();
    return out;
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and "" (the package) gives "_rels/.rels".
std::string relationshipsPart(std::string_view source) {
    const std::size_t slash = source.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : source.substr(0, slash + 1);
    const std::string_view name = slash == std::string_view::npos ? source : source.substr(slash + 1);
    return std::string(folder) + "_rels/" + std::string(name) + ".rels";
}

std::string resolveTarget(std::string_view source, std::string_view target) {
    std::vector<std::string> parts;
    std::string path;
    // A target starting with "/" is taken from the package root. Any other target is relative to
    // the source's folder.
    if (!target.empty() && target.front() == '/') {
        path = std::string(target.substr(1));
    } else {
        const std::size_t slash = source.rfind('/');
        path = (slash == std::string_view::npos ? std::string() : std::string(source.substr(0, slash + 1))) +
               std::string(target);
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string seg = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // ".." removes the previous segment but never goes above the root; "." and empty segments
        // (from "//") are dropped.
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
    // %20 and the like in targets name the part's own characters.
    std::string decoded;
    // Percent escapes are decoded after the path is normalized. A "%" that is not followed by two
    // hex digits is kept as it is. Example: source "xl/worksheets/sheet1.xml" and target
    // "../media/a%20b.png" give "xl/media/a b.png".
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '%' && i + 2 < out.size() && std::isxdigit(static_cast<unsigned char>(out[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(out[i + 2]))) {
            decoded += static_cast<char>(std::stoi(out.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += out[i];
        }
    }
    return decoded;
}

// The suffix must be a whole last segment: ".../relationships/worksheet" matches "worksheet", but
// not "sheet", because the character before the suffix must be "/".
bool typeIs(std::string_view type, std::string_view suffix) {
    return type.size() > suffix.size() && type.substr(type.size() - suffix.size()) == suffix &&
           type[type.size() - suffix.size() - 1] == '/';
}

std::vector<Relationship> relationshipsOf(const zip::Archive& archive, std::string_view source) {
    const std::string name = relationshipsPart(source);
    const zip::Entry* entry = archive.find(name);
    std::vector<Relationship> out;
    // A source with no relationships part yields an empty list. Entries missing Id, Type or Target
    // are skipped.
    if (!entry) return out;
    for (const Element& e : parseElements(archive.read(*entry), entry->name)) {
        if (e.local != "Relationship" || e.uri != xml::kPackageRelNs) continue;
        const char* id = e.get("Id");
        const char* type = e.get("Type");
        const char* target = e.get("Target");
        if (!id || !type || !target) continue;
        Relationship r{id, type, {}, false, e.begin, e.end};
        const char* mode = e.get("TargetMode");
        r.external = mode && std::string_view(mode) == "External";
        // External targets, such as links, are kept exactly as written; only internal ones become
        // part names.
        r.target = r.external ? std::string(target) : resolveTarget(source, target);
        out.push_back(std::move(r));
    }
    return out;
}

std::string contentType(const std::vector<Element>& types, std::string_view part) {
    const std::string key = zip::lowerAscii(part);
    for (const Element& e : types) {
        if (e.local != "Override") continue;
        const char* name = e.get("PartName");
        const char* type = e.get("ContentType");
        // PartName is compared without its leading "/", in lower case, against the lower-cased
        // part.
        if (name && type && zip::lowerAscii(std::string_view(name).substr(name[0] == '/' ? 1 : 0)) == key) return type;
    }
    // The extension is taken after the last dot of the whole part name. If there is no dot, it is
    // empty and matches only an empty Extension.
    const std::size_t dot = key.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : key.substr(dot + 1);
    for (const Element& e : types) {
        if (e.local != "Default") continue;
        const char* ext = e.get("Extension");
        const char* type = e.get("ContentType");
        if (ext && type && zip::lowerAscii(ext) == extension) return type;
    }
    return {};
}

}  // namespace zembrix::xlsx
