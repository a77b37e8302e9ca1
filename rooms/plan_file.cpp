/*
 * Reads an exam-room plan from a file or from bytes into a RoomPlan. ReadRoomPlan caps the size
 * and loads the file. ReadRoomPlanBytes sends workbooks to Workbook and everything else to
 * CsvTable, which settles the encoding and separator and splits the text into rows. TableSheet
 * presents that table as a read-only CellSheet, so both routes meet in RoomPlanFromSheet. That
 * function finds the heading row, maps each known field to its column, and reads one Room per row
 * until the first empty row, throwing UserError with the file name and row at the first bad value.
 */
#include "rooms/plan_file.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <string_view>

#include "arrange/headings.h"
#include "arrange/numbering.h"
#include "messages/error.h"
#include "sheet/text.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"

namespace zembrix {
namespace {

#include "rooms/gbk_table.inc"

// A plan is a few hundred rows; anything much larger is not one.
constexpr std::size_t kMaxPlanFile = 16u * 1024 * 1024;

// Holds only a reference to the table, which must outlive it; RoomPlanFromTable keeps both in one
// scope. widest_ is the longest row, because CSV rows can differ in length.
class TableSheet final : public CellSheet {
public:
    explicit TableSheet(const PlanTable& table) : table_(table) {
        for (const auto& cells : table_) widest_ = std::max(widest_, cells.size());
    }
    std::string readCell(int row, int column) override {
        // Rows and columns count from 1. Anything outside the table, including cells past the end
        // of a short row, reads as an empty string.
        if (row < 1 || static_cast<std::size_t>(row) > table_.size()) return {};
        const auto& cells = table_[static_cast<std::size_t>(row - 1)];
        return column >= 1 && static_cast<std::size_t>(column) <= cells.size()
                   ? cells[static_cast<std::size_t>(column - 1)]
                   : std::string();
    }
    // Writes are dropped, since the plan is only read.
    void writeCell(int, int, std::string_view) override {}
    // Both extents are capped at the largest sheet row and column, so the row loops keep the
    // bounds a workbook sheet has.
    int lastRow() const override { return static_cast<int>(std::min<std::size_t>(table_.size(), kLargestSheetRow)); }
    int lastColumn() const override { return static_cast<int>(std::min<std::size_t>(widest_, kLargestSheetColumn)); }

private:
    const PlanTable& table_;
    std::size_t widest_ = 0;
};

bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Each lead byte is judged by its high bits, and then that many continuation bytes of the
        // form 10xxxxxx are required. For example, C3 A9 passes (C3 >> 5 is 6, so two bytes),
        // while a lone A9 has no valid length and fails.
        const std::size_t length = lead < 0x80         ? 1
                                   : (lead >> 5) == 6  ? 2
                                   : (lead >> 4) == 14 ? 3
                                   : (lead >> 3) == 30 ? 4
                                                       : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

std::string gbkToUtf8(std::string_view text) {
    std::string out;
    // Two GBK bytes become at most three UTF-8 bytes, so half again the input size covers most
    // text.
    out.reserve(text.size() * 3 / 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            continue;
        }
        char32_t c = 0xFFFD;
        // A lead byte with no fitting trail, or one at the very end, gives U+FFFD and leaves the
        // next byte to be read on its own.
        if (lead >= 0x81 && lead <= 0xFE && i + 1 < text.size()) {
            const auto trail = static_cast<unsigned char>(text[i + 1]);
            if (trail >= 0x40 && trail <= 0xFE) {
                // The table has 191 entries per lead byte, one for each trail from 0x40 to 0xFE. A
                // zero entry leaves U+FFFD but still consumes the trail byte.
                const unsigned short u = kGbk[(lead - 0x81) * 191 + (trail - 0x40)];
                if (u != 0) c = u;
                ++i;
            }
        }
        unicode::appendUtf8(out, c);
    }
    return out;
}

std::optional<std::int32_t> wholeNumber(std::string_view typed) {
    // Full-width digits as typed with a Chinese input method.
    const std::string normal = NormalHeading(typed);
    std::string_view text = normal;
    if (text.ends_with(".0")) text.remove_suffix(2);  // a number cell a writer kept as a float
    // Allowing at most six digits keeps stol far inside int32, at 999999 at most. A sign, a space
    // or any other character rejects the text, and "07" reads as 7.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return static_cast<std::int32_t>(std::stol(std::string(text)));
}

enum Field { kLabel, kPlace, kSeats, kRows, kColumns, kOrder, kAlternate, kFields };
// Each field accepts three headings. The empty names only pad the array and never match, because
// empty headings are skipped before the lookup.
constexpr std::array<std::array<std::string_view, 3>, kFields> kFieldHeadings{{
    {"考室", "考场", "考室号"},
    {"地点", "位置", "考室地点"},
    {"座位数", "人数", "考生数"},
    {"行数", "排数", ""},
    {"列数", "", ""},
    {"排列", "座位排列", "排列方式"},
    {"隔位", "隔位就座", ""},
}};

// Never returns: every bad value ends the read with a message naming the file, the row and what is
// wrong.
[[noreturn]] void badRow(const std::string& name, int row, Message what) {
    throw UserError(Message(MessageId::PlanBadRow, {name, row, std::move(what)}));
}

}  // namespace

RoomPlan RoomPlanFromSheet(CellSheet& sheet, const std::string& name) {
    // The heading row: the first of the top rows with a 座位数.
    std::array<int, kFields> column{};
    int headingRow = 0;
    // Only the top kHeadingSearchRows rows are searched, and the search stops at the first row
    // with a seats heading. Fields missing from that row keep column 0 and read as empty.
    for (int row = 1; row <= std::min(kHeadingSearchRows, sheet.lastRow()) && headingRow == 0; ++row) {
        std::array<int, kFields> found{};
        for (int c = 1; c <= sheet.lastColumn(); ++c) {
            if (sheet.cellKind(row, c) == CellKind::Empty) continue;
            const std::string heading = NormalHeading(sheet.readCell(row, c));
            if (heading.empty()) continue;
            for (int f = 0; f < kFields; ++f) {
                const auto& names = kFieldHeadings[static_cast<std::size_t>(f)];
                // Within a row, the first matching column wins for each field, so a repeated
                // heading further right is ignored.
                if (found[static_cast<std::size_t>(f)] == 0 &&
                    std::find(names.begin(), names.end(), heading) != names.end()) {
                    found[static_cast<std::size_t>(f)] = c;
                }
            }
        }
        if (found[kSeats] != 0) {
            column = found;
            headingRow = row;
        }
    }
    if (headingRow == 0) throw UserError(Message(MessageId::PlanNoSeatsHeading, {name}));

    // Cells are trimmed of wide spaces too, so a cell holding only spaces counts as empty.
    const auto cell = [&](int row, Field f) -> std::string {
        const int c = column[static_cast<std::size_t>(f)];
        return c == 0 ? std::string() : std::string(trimmedWide(sheet.readCell(row, c)));
    };
    std::vector<Room> rooms;
    for (int row = headingRow + 1; row <= sheet.lastRow(); ++row) {
        std::array<std::string, kFields> cells;
        bool empty = true;
        for (int f = 0; f < kFields; ++f) {
            cells[static_cast<std::size_t>(f)] = cell(row, static_cast<Field>(f));
            empty = empty && cells[static_cast<std::size_t>(f)].empty();
        }
        if (empty) break;  // the table ends at its first empty row
        Room room;
        room.label = cells[kLabel];
        room.place = cells[kPlace];
        if (cells[kSeats].empty()) badRow(name, row, Message(MessageId::PlanMissingSeats));
        const std::optional<std::int32_t> seats = wholeNumber(cells[kSeats]);
        // IsRoomSize bounds the seats. The message quotes the cell as typed, together with the
        // smallest and largest sizes allowed.
        if (!seats || !IsRoomSize(*seats)) {
            badRow(name, row, Message(MessageId::PlanBadSeats, {cells[kSeats], kSmallestRoom, kLargestRoom}));
        }
        room.seats = *seats;
        for (const Field f : {kRows, kColumns}) {
            const std::string& text = cells[static_cast<std::size_t>(f)];
            if (text.empty()) continue;
            const std::optional<std::int32_t> n = wholeNumber(text);
            // Rows and columns, when given, must be from 1 to 99. The message quotes the heading
            // exactly as the sheet spells it, read again from the heading row.
            if (!n || *n < 1 || *n > 99) {
                badRow(name, row,
                       Message(MessageId::PlanBadGridNumber,
                               {sheet.readCell(headingRow, column[static_cast<std::size_t>(f)]), text}));
            }
            (f == kRows ? room.rows : room.columns) = *n;
        }
        // A grid needs both counts or neither, so 6 rows with no columns is refused.
        if ((room.rows == 0) != (room.columns == 0)) badRow(name, row, Message(MessageId::PlanHalfGrid));
        if (!cells[kOrder].empty()) {
            std::string order = NormalHeading(cells[kOrder]);
            // A leading lowercase s is raised so it can equal the rendered names, which are
            // normalized the same way.
            if (order.starts_with("s")) order[0] = 'S';
            const std::array<std::pair<MessageId, SeatOrder>, 4> orders{{
                {MessageId::SeatOrderSByColumn, SeatOrder::SByColumn},
                {MessageId::SeatOrderByColumn, SeatOrder::ByColumn},
                {MessageId::SeatOrderSByRow, SeatOrder::SByRow},
                {MessageId::SeatOrderByRow, SeatOrder::ByRow},
            }};
            // The accepted spelling for each order is that order's rendered message, normalized
            // like the cell.
            const auto it = std::find_if(orders.begin(), orders.end(),
                                         [&](const auto& o) { return NormalHeading(render(o.first)) == order; });
            if (it == orders.end()) badRow(name, row, Message(MessageId::PlanBadOrder, {cells[kOrder]}));
            room.order = it->second;
        }
        const std::string& alternate = cells[kAlternate];
        // Yes and no each have four accepted spellings. An empty cell leaves alternate off, and
        // anything else is refused.
        if (alternate == "是" || alternate == "Y" || alternate == "y" || alternate == "1") {
            room.alternate = true;
        } else if (!alternate.empty() && alternate != "否" && alternate != "N" && alternate != "n" &&
                   alternate != "0") {
            badRow(name, row, Message(MessageId::PlanBadAlternate, {alternate}));
        }
        // Alternate seating needs a grid, and a grid must have at least as many usable desks as
        // the row's seats.
        if (room.alternate && !room.hasGrid()) badRow(name, row, Message(MessageId::PlanAlternateWithoutGrid));
        if (room.hasGrid() && room.seats > room.usableDesks()) {
            badRow(name, row,
                   Message(MessageId::PlanGridTooSmall, {room.usableDesks(), room.seats, room.rows, room.columns}));
        }
        rooms.push_back(std::move(room));
    }
    // A heading row with no room below it is refused as an empty plan.
    if (rooms.empty()) throw UserError(Message(MessageId::PlanNoRooms, {name}));
    return RoomPlan::ofRooms(std::move(rooms));
}

RoomPlan RoomPlanFromTable(const PlanTable& table, const std::string& name) {
    TableSheet sheet(table);
    return RoomPlanFromSheet(sheet, name);
}

PlanTable CsvTable(const std::vector<std::uint8_t>& bytes) {
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string text;
    // A UTF-8 byte-order mark is dropped and the rest is taken as UTF-8 without checking. Without
    // a mark, valid UTF-8 is kept and anything else is read as GBK.
    if (raw.starts_with("\xEF\xBB\xBF")) {
        text = raw.substr(3);
    } else if (validUtf8(raw)) {
        text = raw;
    } else {
        text = gbkToUtf8(raw);
    }
    // WPS and Excel write commas; some regional settings write semicolons or tabs.
    // Judged by the top lines together: a title line above the headings may hold none.
    std::size_t end = 0;
    // end stops just past the kHeadingSearchRows-th newline. It ends at npos when the text has
    // fewer lines, and then top is the whole text.
    for (int line = 0; line < kHeadingSearchRows && end != std::string::npos; ++line) {
        end = text.find('\n', end);
        if (end != std::string::npos) ++end;
    }
    const std::string_view top = std::string_view(text).substr(0, end == std::string::npos ? text.size() : end);
    char separator = ',';
    // Tab replaces comma only when it occurs strictly more often, and semicolon must then beat
    // whichever won. For example, 0 commas, 5 tabs and 2 semicolons pick tab; a tie keeps the
    // earlier choice.
    for (const char c : {'\t', ';'}) {
        if (std::count(top.begin(), top.end(), c) > std::count(top.begin(), top.end(), separator)) separator = c;
    }
    // The table starts with one empty row for the loop to fill; each line end opens the next row.
    PlanTable table(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty()) {
            quoted = true;
        } else if (c == separator) {
            table.back().push_back(std::move(field));
            field.clear();
        } else if (c == '\n' || c == '\r') {
            // CR, LF and CRLF each end a row once. A blank line becomes a row of one empty field,
            // which RoomPlanFromSheet takes as the end of the table.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            table.back().push_back(std::move(field));
            field.clear();
            table.emplace_back();
        } else {
            field += c;
        }
    }
    // The last field is kept unless the text ended with a line end, which leaves an empty last row
    // that is then removed. An empty input gives an empty table.
    if (!field.empty() || !table.back().empty()) table.back().push_back(std::move(field));
    if (table.back().empty()) table.pop_back();
    return table;
}

RoomPlan ReadRoomPlan(const std::filesystem::path& path) {
    std::error_code error;
    // The size is read first so that an over-large file is refused before anything is read. Sizes
    // are shown in whole MiB, rounded down.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) throw UserError(Message(MessageId::FileNoAccess, {path.string()}));
    if (size > kMaxPlanFile)
        throw UserError(Message(MessageId::PlanTooLarge,
                                {path.filename().string(), size / (1024 * 1024), kMaxPlanFile / (1024 * 1024)}));
    std::ifstream in(path, std::ios::binary);
    // The whole file is read at once, and a read that fails or comes back short is reported like
    // an unreadable file.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in || static_cast<std::uintmax_t>(in.gcount()) != size)
        throw UserError(Message(MessageId::FileNoAccess, {path.string()}));
    // Only the file name, not the full path, names the plan in later messages.
    return ReadRoomPlanBytes(std::move(bytes), path.filename().string());
}

RoomPlan ReadRoomPlanBytes(std::vector<std::uint8_t> bytes, const std::string& name) {
    // The size is checked again here because bytes can arrive without passing through
    // ReadRoomPlan.
    if (bytes.size() > kMaxPlanFile)
        throw UserError(
            Message(MessageId::PlanTooLarge, {name, bytes.size() / (1024 * 1024), kMaxPlanFile / (1024 * 1024)}));
    // A workbook starts with a compound file's or a zip's signature; anything else is read as text.
    const bool compound =
        bytes.size() >= 8 && bytes[0] == 0xD0 && bytes[1] == 0xCF && bytes[2] == 0x11 && bytes[3] == 0xE0;
    const bool zip = bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K';
    // Either signature sends the bytes to Workbook, and the plan is read from its first sheet
    // only.
    if (compound || zip) {
        std::unique_ptr<Workbook> book = Workbook::fromBytes(std::move(bytes));
        return RoomPlanFromSheet(book->firstSheet(), name);
    }
    // A zero byte is taken to mean the bytes are not text, and they are refused before being
    // parsed as CSV.
    if (std::find(bytes.begin(), bytes.end(), std::uint8_t{0}) != bytes.end())
        throw UserError(Message(MessageId::PlanNotText, {name}));
    return RoomPlanFromTable(CsvTable(bytes), name);
}

}  // namespace zembrix
