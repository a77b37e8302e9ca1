/*
 * Reports three kinds of finding across one or more candidate lists and never writes a cell:
 * identity numbers repeated under one identity heading, the same school, name and sex in more than
 * one row, and one school written in different ways that fold to the same spelling. A single pass
 * reads each part's rows in order. Gathered collects identity values by their text, and NameTable
 * keeps only hashes of name keys, rereading the sheet to confirm a match. A map keyed by folded
 * spelling collects the forms of each school.
 */
#include "arrange/duplicates.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "arrange/headings.h"
#include "sheet/text.h"

namespace zembrix {
namespace {

constexpr std::array<std::string_view, 5> kIdentityHeadings{"身份证号", "身份证号码", "学籍号", "全国学籍号", "考生号"};

// heading is kept as the list writes it, for the report; normal goes into the key, so one number
// under two different identity headings gives two separate keys.
struct IdColumn {
    int column;
    std::string heading;
    std::string normal;
};

// Headings past this column are not looked for: no roster's identity number stands that far right.
constexpr int kLastHeadingColumn = 256;

// A heading row of 0 or less yields no columns, and empty heading cells are skipped before any
// text is read.
std::vector<IdColumn> identityColumns(CellSheet& sheet, int headingRow) {
    std::vector<IdColumn> columns;
    if (headingRow < 1) return columns;
    const int last = std::min(sheet.lastColumn(), kLastHeadingColumn);
    for (int column = 1; column <= last; ++column) {
        if (sheet.cellKind(headingRow, column) == CellKind::Empty) continue;
        std::string text(trimmedWide(sheet.readCell(headingRow, column)));
        std::string normal = NormalHeading(text);
        if (IsIdentityHeading(normal)) columns.push_back({column, std::move(text), std::move(normal)});
    }
    return columns;
}

// Values gathered under a key, each with the rows that hold it, in order of first appearance.
class Gathered {
public:
    // make gives the heading and value the first time the key comes.
    template <class Make>
    void add(std::string key, const Make& make, ListRow at) {
        // The new entry's index is the current size, so index_ and entries_ stay in step; make
        // runs only for a new key, and every row, the first included, is appended.
        const auto [it, added] = index_.try_emplace(std::move(key), entries_.size());
        if (added) entries_.push_back(make());
        entries_[it->second].rows.push_back(at);
    }
    // Callable only on an rvalue because the entries are moved out; a value held by a single row
    // is left out.
    std::vector<RepeatedValue> repeated() && {
        std::vector<RepeatedValue> out;
        for (RepeatedValue& entry : entries_) {
            if (entry.rows.size() > 1) out.push_back(std::move(entry));
        }
        return out;
    }

private:
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<RepeatedValue> entries_;
};

}  // namespace

bool IsIdentityHeading(std::string_view normalHeading) {
    return std::find(kIdentityHeadings.begin(), kIdentityHeadings.end(), normalHeading) != kIdentityHeadings.end();
}

// Bytes below 33 (ASCII space, tab and control characters) are dropped along with the wide spaces;
// every other byte, including the rest of any multi-byte character, is copied unchanged.
std::string FoldedSpelling(std::string_view text) {
    // NormalHeading also drops what stands in brackets, which a school's name keeps.
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead == 0xE3 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            static_cast<unsigned char>(text[i + 2]) == 0x80) {
            i += 3;  // U+3000
            continue;
        }
        if (lead == 0xEF && i + 2 < text.size()) {
            // U+FF01..U+FF5E, the full-width forms of ASCII: EF BC 81..EF BD 9E.
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            const auto b2 = static_cast<unsigned char>(text[i + 2]);
            // For example EF BC A1 decodes to 0xF000 + 0xF00 + 0x21 = 0xFF21, and subtracting
            // 0xFEE0 leaves 0x41, a plain A.
            const char32_t c = ((lead & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
            if (c >= 0xFF01 && c <= 0xFF5E) {
                out += static_cast<char>(c - 0xFEE0);
                i += 3;
                continue;
            }
        }
        if (lead == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
            i += 2;  // no-break space
            continue;
        }
        if (lead > 32) out += text[i];
        ++i;
    }
    return out;
}

namespace {

// The school, name and sex of every candidate, held as a hash each in a table
// of open addressing: a million candidates without a text kept or allocated
// for any. Texts are read again only where two hashes meet.
class NameTable {
public:
    // The slot count is a power of two, at least 16 and at least twice the candidates, so the mask
    // in add works and at most half the slots fill; 20 candidates give 16, 32, then 64.
    NameTable(std::span<const ListPart> parts, std::size_t candidates) : parts_(parts) {
        std::size_t size = 16;
        while (size < candidates * 2) size *= 2;
        slots_.assign(size, 0);
    }

    void add(std::string_view school, std::string_view name, std::string_view sex, ListRow at) {
        // One buffer is reused for every key; the newlines keep school "ab" with name "c" apart
        // from school "a" with name "bc".
        key_.assign(school).append(1, '\n').append(name).append(1, '\n').append(sex);
        const std::uint64_t hash = std::hash<std::string_view>{}(key_);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            if (slots_[i] == 0) {
                entries_.push_back({hash, at, -1});
                slots_[i] = static_cast<std::uint32_t>(entries_.size());
                return;
            }
            Entry& entry = entries_[slots_[i] - 1];
            // Equal hashes are confirmed by rebuilding the first row's key from the sheet and
            // comparing the texts in full; a different key moves on to the next slot.
            if (entry.hash != hash || keyOf(entry.first) != key_) continue;
            // A key's second row opens its finding, which holds the first row, so name findings
            // come in the order their second row is read; the shown text joins the non-empty
            // school, name and sex with spaces.
            if (entry.repeat < 0) {
                entry.repeat = static_cast<std::int32_t>(repeats_.size());
                std::string shown(school);
                for (const std::string_view piece : {name, sex}) {
                    if (!piece.empty()) shown.append(shown.empty() ? "" : " ").append(piece);
                }
                repeats_.push_back({{}, std::move(shown), {entry.first}});
            }
            repeats_[static_cast<std::size_t>(entry.repeat)].rows.push_back(at);
            return;
        }
    }
    std::vector<RepeatedValue> repeated() && { return std::move(repeats_); }

private:
    struct Entry {
        std::uint64_t hash;
        ListRow first;
        std::int32_t repeat;  // into repeats_, -1 while seen once
    };
    // The key of a row read again, as add() makes it.
    std::string keyOf(ListRow at) {
        const ListPart& part = parts_[static_cast<std::size_t>(at.list)];
        std::string buffer;
        std::string key = part.school;
        if (key.empty()) {
            if (const auto group = CandidateGroupView(*part.sheet, part.layout, at.row, buffer)) key = *group;
        }
        key.append(1, '\n').append(trimmedWide(part.sheet->readCellView(at.row, part.layout.nameColumn, buffer)));
        key.append(1, '\n').append(SexView(*part.sheet, part.layout, at.row, buffer));
        return key;
    }

    std::span<const ListPart> parts_;
    std::vector<std::uint32_t> slots_;  // entry + 1; 0 free
    std::vector<Entry> entries_;
    std::vector<RepeatedValue> repeats_;
    std::string key_;
};

}  // namespace

ListFindings FindRepeats(std::span<const ListPart> parts) {
    Gathered ids;
    std::unordered_map<std::string, std::vector<std::string>> spellings;
    std::vector<std::string> foldedOrder;
    std::string groupBuffer, nameBuffer, sexBuffer, idBuffer, lastSchool;
    bool anySchool = false;
    std::size_t candidates = 0;
    for (const ListPart& part : parts) candidates += static_cast<std::size_t>(part.count);
    NameTable names(parts, candidates);
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const ListPart& part = parts[p];
        CellSheet& sheet = *part.sheet;
        const std::vector<IdColumn> columns = identityColumns(sheet, part.layout.firstRow - 1);
        for (std::int32_t k = 0; k < part.count; ++k) {
            const std::int32_t row = part.layout.firstRow + k;
            const ListRow at{static_cast<int>(p), row};
            for (const IdColumn& id : columns) {
                std::string value(trimmedWide(sheet.readCellView(row, id.column, idBuffer)));
                if (value.empty()) continue;
                // An identity card's check letter is written either way.
                std::transform(value.begin(), value.end(), value.begin(),
                               [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
                // Letters a to z were raised to capitals above, so a check letter in either case
                // gives one key; make copies value only when the key is new.
                ids.add(
                    id.normal + '\n' + value,
                    [&] {
                        return RepeatedValue{id.heading, value, {}};
                    },
                    at);
            }
            // A part's own school name, when set, stands for every row of the part; otherwise the
            // row's group cell is its school.
            std::string_view school = part.school;
            if (school.empty()) {
                if (const auto group = CandidateGroupView(sheet, part.layout, row, groupBuffer)) school = *group;
            }
            const std::string_view name = trimmedWide(sheet.readCellView(row, part.layout.nameColumn, nameBuffer));
            const std::string_view sex = SexView(sheet, part.layout, row, sexBuffer);
            // A row without a name is left out of the name check, though its school still counts
            // for spellings.
            if (!name.empty()) names.add(school, name, sex, at);
            // A school's rows mostly follow one another: its spelling is looked at once a run.
            if (school.empty() || (anySchool && school == lastSchool)) continue;
            anySchool = true;
            lastSchool.assign(school);
            // foldedOrder records the order in which folded names first appear, because the
            // unordered map keeps no order; each distinct raw spelling is stored once under its
            // folded form.
            std::string folded = FoldedSpelling(school);
            auto [it, added] = spellings.try_emplace(folded);
            if (added) foldedOrder.push_back(std::move(folded));
            if (std::find(it->second.begin(), it->second.end(), school) == it->second.end())
                it->second.emplace_back(school);
        }
    }
    ListFindings findings;
    findings.sameIds = std::move(ids).repeated();
    findings.sameNames = std::move(names).repeated();
    // Only folded names with two or more spellings are reported, their forms moved out in the
    // order they were seen.
    for (const std::string& folded : foldedOrder) {
        std::vector<std::string>& forms = spellings[folded];
        if (forms.size() > 1) findings.schoolSpellings.push_back(std::move(forms));
    }
    return findings;
}

}  // namespace zembrix
