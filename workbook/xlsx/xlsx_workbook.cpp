#include "workbook/xlsx/xlsx_workbook.h"

#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

#include "messages/message.h"
#include "workbook/container/xml.h"
#include "workbook/error.h"
#include "workbook/identify.h"
#include "workbook/sheet_view.h"
#include "workbook/xlsx/package.h"
#include "workbook/xlsx/sheet.h"
#include "workbook/xlsx/strings.h"

namespace zembrix::xlsx {
namespace {

using zip::kLevel;

[[noreturn]] void notSpreadsheet(MessageId what) {
    throw WorkbookError(ErrorKind::NotWorkbook, Message(MessageId::NotSpreadsheet, {what, MessageId::SaveAsXlsx}));
}

bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

std::string applyEdits(std::string_view text, std::vector<Edit> edits) {
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string out;
    std::size_t next = 0;
    Splicer splicer([&]() -> const Edit* { return next < edits.size() ? &edits[next++] : nullptr; },
                    [&](std::string_view s) { out.append(s); });
    splicer.feed(text);
    splicer.finish();
    return out;
}

class XlsxWorkbook;

// The first sheet's cells for SheetView, through the book: it loads the sheet
// again when a save has made it stale.
class FirstSheetCells {
public:
    static constexpr int kMaxRow = xlsx::kMaxRow;
    static constexpr int kMaxColumn = xlsx::kMaxColumn;
    explicit FirstSheetCells(XlsxWorkbook& book) : book_(&book) {}
    std::string text(int row, int column) const;
    std::string_view view(int row, int column, std::string& buffer) const;
    CellKind kind(int row, int column) const;
    void write(int row, int column, std::string_view text);

private:
    XlsxWorkbook* book_;
};

class XlsxWorkbook : public WorkbookBackend {
public:
    XlsxWorkbook(std::vector<std::uint8_t> bytes, const Progress& progress)
        : image_(std::move(bytes)), view_(FirstSheetCells(*this)) {
        load(progress);
    }

    CellSheet& firstSheet() override { return view_; }
    std::string sheetName() const override { return sheetName_; }
    std::span<const std::uint8_t> original() const override { return bytes(); }

    void saved(ReadBack readBack) override {
        // What was written is read again only when it is next used.
        image_ = {};
        readBack_ = std::move(readBack);
        sheet_.reset();
        strings_.reset();
        stale_ = true;
    }

    void prepareToSave() override {
        if (stale_ || !sheet_->changed()) return;
        sheet_->releaseReads();
        sheet_->placeWrites();  // after the release, so that a second scan has the room to itself
#ifdef __GLIBC__
        malloc_trim(0);  // the freed tables go back to the system before the new file is built
#endif
    }

    Sheet& sheet() {
        if (stale_) load();
        return *sheet_;
    }

    std::vector<std::uint8_t> image(const Progress& progress) const override {
        if (stale_) const_cast<XlsxWorkbook*>(this)->load();
        if (!sheet_->changed()) return image_;
        std::vector<std::uint8_t> file;
        // Room for the sheet to grow by the cells written; untouched room costs no memory.
        file.reserve(image_.size() + 3 * static_cast<std::size_t>(sheetEntry_->compressedSize) + (1 << 20));
        VectorSink sink(file);
        produce(sink, progress);
        return file;
    }

    void write(ByteSink& out, const Progress& progress) const override {
        if (stale_) const_cast<XlsxWorkbook*>(this)->load();
        if (!sheet_->changed()) return out.write(image_);
        produce(out, progress);
    }

private:
    void produce(ByteSink& out, const Progress& progress) const {
        // The sheet and the shared strings are passed through; the rest is copied as it lies.
        ByteProgress written(progress, sheetEntry_->size + (strings_ ? stringsEntry_->size : 0));
        std::map<std::size_t, zip::Producer> replaced;
        std::set<std::size_t> removed;
        const auto& entries = archive_.entries();
        const auto indexOf = [&](const zip::Entry* e) { return static_cast<std::size_t>(e - entries.data()); };

        std::optional<Sheet::SharedPlan> plan;
        if (strings_) {
            plan = sheet_->planShared(strings_->texts());
            if (!plan->appended.empty() || plan->referenceDelta != 0) {
                replaced.emplace(indexOf(stringsEntry_), [&](ByteSink& part) {
                    std::string buf;
                    zip::ParallelDeflater d(kLevel, part);
                    strings_->writePart(
                        archive_, *stringsEntry_, plan->appended.size(),
                        [&](std::size_t i) { return sheet_->writtenText(plan->appended[i], buf); },
                        plan->referenceDelta, [&](std::string_view text) { d.write(text); }, &written);
                    return d.finish();
                });
            }
        }
        replaced.emplace(indexOf(sheetEntry_), [&](ByteSink& part) {
            zip::ParallelDeflater d(kLevel, part);
            sheet_->writePart(
                archive_, *sheetEntry_, plan ? &*plan : nullptr, [&](std::string_view text) { d.write(text); },
                &written);
            return d.finish();
        });
        if (calcEntry_) dropFromCalcChain(replaced, removed);
        zip::rebuild(archive_, replaced, removed, out);
        written.finish();
    }

    // progress follows the first sheet and the shared strings, which take the time.
    const std::vector<std::uint8_t>& bytes() const {
        if (readBack_) {
            image_ = readBack_();
            readBack_ = {};
        }
        return image_;
    }

    void load(const Progress& progress = {}) {
        archive_ = zip::Archive::parse(bytes());
        stale_ = false;
        const zip::Entry* types = archive_.find("[Content_Types].xml");
        if (!types) requireOfficePackage(archive_);
        typesEntry_ = types;
        const std::vector<Element> typeList = parseElements(archive_.read(*types), types->name);

        std::optional<Relationship> office;
        for (Relationship& r : relationshipsOf(archive_, "")) {
            if (typeIs(r.type, "officeDocument") && !r.external) {
                if (contains(r.type, "purl.oclc.org")) strict();
                office = std::move(r);
                break;
            }
        }
        if (!office) notSpreadsheet(MessageId::XlsxPackageWithoutMain);
        const std::string type = contentType(typeList, office->target);
        if (contains(type, "sheet.binary")) {
            notSpreadsheet(MessageId::XlsxIsXlsb);
        }
        if (contains(type, "wordprocessingml")) notSpreadsheet(MessageId::XlsxIsDocx);
        if (contains(type, "presentationml")) notSpreadsheet(MessageId::XlsxIsPptx);
        const zip::Entry* workbook = archive_.find(office->target);
        if (!workbook) {
            throw WorkbookError(
                ErrorKind::Corrupt,
                Message(MessageId::ContainerCorrupt,
                        {Message(MessageId::XlsxWorkbookPartMissing, {office->target}), MessageId::SaveAsXlsx}));
        }
        if (!contains(type, "spreadsheetml") && !contains(type, "ms-excel"))
            notSpreadsheet(MessageId::XlsxIsOtherOffice);
        workbookPart_ = workbook->name;

        const std::vector<Element> book = parseElements(archive_.read(*workbook), workbook->name);
        if (book.empty() || book.front().local != "workbook") notSpreadsheet(MessageId::XlsxIsOtherOffice);
        if (book.front().uri == xml::kStrictMainNs) strict();
        if (book.front().uri != xml::kMainNs) notSpreadsheet(MessageId::XlsxIsOtherOfficeFormat);

        const std::vector<Relationship> rels = relationshipsOf(archive_, workbook->name);
        const auto rel = [&](std::string_view id) -> const Relationship* {
            for (const Relationship& r : rels)
                if (r.id == id) return &r;
            return nullptr;
        };
        // The first worksheet by position; chart, dialog and macro sheets are skipped.
        sheetEntry_ = nullptr;
        for (const Element& e : book) {
            if (e.local != "sheet" || e.uri != xml::kMainNs) continue;
            const char* id = e.get(std::string(xml::kRelNs) + " id");
            const Relationship* r = id ? rel(id) : nullptr;
            if (!r || r->external || !typeIs(r->type, "worksheet")) continue;
            sheetEntry_ = archive_.find(r->target);
            if (!sheetEntry_) {
                throw WorkbookError(ErrorKind::Corrupt, Message(MessageId::ContainerCorrupt,
                                                                {Message(MessageId::XlsxFirstSheetMissing, {r->target}),
                                                                 MessageId::SaveAsXlsx}));
            }
            const char* name = e.get("name");
            sheetName_ = name ? name : "";
            const char* sheetId = e.get("sheetId");
            sheetId_ = sheetId ? sheetId : "";
            break;
        }
        if (!sheetEntry_) throw WorkbookError(ErrorKind::NoWorksheet, MessageId::XlsxNoWorksheet);

        stringsEntry_ = nullptr;
        calcEntry_ = nullptr;
        calcRel_.reset();
        for (const Relationship& r : rels) {
            if (r.external) continue;
            if (typeIs(r.type, "sharedStrings") && !stringsEntry_) stringsEntry_ = archive_.find(r.target);
            if (typeIs(r.type, "calcChain") && !calcEntry_) {
                calcEntry_ = archive_.find(r.target);
                if (calcEntry_) calcRel_ = r;
            }
        }
        strings_.reset();
        ByteProgress read(progress, sheetEntry_->size + (stringsEntry_ ? stringsEntry_->size : 0));
        if (stringsEntry_) strings_ = std::make_unique<SharedStrings>(archive_, *stringsEntry_, &read);
        sheet_ = std::make_unique<Sheet>(archive_, *sheetEntry_, strings_ ? &strings_->texts() : nullptr, &read);
        read.finish();
    }

    [[noreturn]] static void strict() {
        throw WorkbookError(ErrorKind::Unsupported, MessageId::XlsxStrict);
    }

    // Overwritten formulas leave the calculation chain; an empty chain goes with
    // its relationship and content type, since Excel rejects an empty one.
    void dropFromCalcChain(std::map<std::size_t, zip::Producer>& replaced, std::set<std::size_t>& removed) const {
        const auto formulas = sheet_->replacedFormulas();
        if (formulas.empty()) return;
        const std::set<std::pair<int, int>> gone(formulas.begin(), formulas.end());
        const std::string text = archive_.read(*calcEntry_);
        const std::vector<Element> elements = parseElements(text, calcEntry_->name);
        std::vector<Edit> edits;
        std::string inheritedBefore, inheritedAfter;
        std::size_t kept = 0;
        for (const Element& e : elements) {
            if (e.local != "c" || e.depth != 2) continue;
            const char* i = e.get("i");
            const std::string sheet = i ? i : inheritedBefore;
            inheritedBefore = sheet;
            int row = 0, column = 0;
            const char* r = e.get("r");
            bool drop = false;
            if (r && sheet == sheetId_ && parseReference(r, row, column)) drop = gone.count({row, column}) > 0;
            if (drop) {
                edits.push_back({e.begin, e.end, {}});
                continue;
            }
            ++kept;
            if (!i && inheritedAfter != sheet) {
                const std::uint64_t at = e.begin + 1 + e.qualified.size();
                edits.push_back({at, at, " i=\"" + sheet + "\""});
            }
            inheritedAfter = sheet;
        }
        if (edits.empty()) return;
        const auto& entries = archive_.entries();
        const auto indexOf = [&](const zip::Entry* e) { return static_cast<std::size_t>(e - entries.data()); };
        if (kept > 0) {
            replaced.emplace(indexOf(calcEntry_), zip::deflated(applyEdits(text, std::move(edits)), kLevel));
            return;
        }
        removed.insert(indexOf(calcEntry_));
        const zip::Entry* relsEntry = archive_.find(relationshipsPart(workbookPart_));
        if (relsEntry && calcRel_) {
            const std::string rels = archive_.read(*relsEntry);
            replaced.emplace(indexOf(relsEntry),
                             zip::deflated(applyEdits(rels, {{calcRel_->begin, calcRel_->end, {}}}), kLevel));
        }
        const std::string types = archive_.read(*typesEntry_);
        std::vector<Edit> typeEdits;
        for (const Element& e : parseElements(types, typesEntry_->name)) {
            const char* name = e.get("PartName");
            if (e.local == "Override" && name &&
                zip::lowerAscii(std::string_view(name).substr(name[0] == '/' ? 1 : 0)) ==
                    zip::lowerAscii(calcEntry_->name)) {
                typeEdits.push_back({e.begin, e.end, {}});
            }
        }
        if (!typeEdits.empty())
            replaced.emplace(indexOf(typesEntry_), zip::deflated(applyEdits(types, std::move(typeEdits)), kLevel));
    }

    mutable std::vector<std::uint8_t> image_;  // the file as read or last saved; after a save, once needed
    mutable ReadBack readBack_;
    zip::Archive archive_;
    const zip::Entry* typesEntry_ = nullptr;
    const zip::Entry* sheetEntry_ = nullptr;
    const zip::Entry* stringsEntry_ = nullptr;
    const zip::Entry* calcEntry_ = nullptr;
    std::optional<Relationship> calcRel_;
    std::string workbookPart_, sheetName_, sheetId_;
    std::unique_ptr<SharedStrings> strings_;
    std::unique_ptr<Sheet> sheet_;
    bool stale_ = false;
    SheetView<FirstSheetCells> view_;
};

std::string FirstSheetCells::text(int row, int column) const {
    return book_->sheet().read(row, column);
}
std::string_view FirstSheetCells::view(int row, int column, std::string& buffer) const {
    return book_->sheet().view(row, column, buffer);
}
CellKind FirstSheetCells::kind(int row, int column) const {
    return book_->sheet().kind(row, column);
}
void FirstSheetCells::write(int row, int column, std::string_view text) {
    book_->sheet().write(row, column, text);
}

}  // namespace

std::unique_ptr<WorkbookBackend> openWorkbook(std::vector<std::uint8_t> bytes, const Progress& progress) {
    return std::make_unique<XlsxWorkbook>(std::move(bytes), progress);
}

}  // namespace zembrix::xlsx
