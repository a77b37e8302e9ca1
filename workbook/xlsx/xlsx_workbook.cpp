/*
 * Opens a zip package as an .xlsx workbook, and also writes it back out. Loading checks the
 * content types, the package relationships and the workbook root element before reading anything
 * else. It then reads the shared strings and the first worksheet at once; later worksheets are
 * read only when first asked for. Cells are reached through BookSheetCells and SheetView, which go
 * back through the book on every call, so a book marked stale by saved() reloads from the bytes
 * handed back by its ReadBack. On output, the changed sheets, the shared strings (when texts are
 * appended or reference counts shift) and the calculation chain are produced afresh, and
 * zip::rebuild copies every other entry as it lies.
 */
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

// Wraps the given reason and the advice to save as .xlsx into a NotWorkbook error; being noreturn,
// it lets the checks in load read as plain ifs.
[[noreturn]] void notSpreadsheet(MessageId what) {
    throw WorkbookError(ErrorKind::NotWorkbook, Message(MessageId::NotSpreadsheet, {what, MessageId::SaveAsXlsx}));
}

bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

// Takes the edits by value so it can sort them by begin without touching the caller's list.
// Splicer pulls them one at a time through the first callback, which returns nullptr once all are
// handed out, and it emits output through the second; an edit with empty text removes its range.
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

// Declared ahead because BookSheetCells keeps a pointer to the book, and its members that call
// into the book are defined after the class.
class XlsxWorkbook;

// A worksheet's cells for SheetView, through the book: it loads the sheet
// again when a save has made it stale.
class BookSheetCells {
public:
    static constexpr int kMaxRow = xlsx::kMaxRow;
    static constexpr int kMaxColumn = xlsx::kMaxColumn;
    // Keeps the book and an index rather than a Sheet, so each call finds whichever Sheet is
    // current after a reload.
    BookSheetCells(XlsxWorkbook& book, std::size_t index) : book_(&book), index_(index) {}
    std::string text(int row, int column) const;
    std::string_view view(int row, int column, std::string& buffer) const;
    CellKind kind(int row, int column) const;
    void write(int row, int column, std::string_view text);

private:
    Sheet& sheet() const;
    XlsxWorkbook* book_;
    std::size_t index_;
};

// The WorkbookBackend for one .xlsx package, holding the parsed archive, the located parts and the
// sheets read so far.
class XlsxWorkbook : public WorkbookBackend {
public:
    // view_ is built before load runs; this works because BookSheetCells only stores the pointer.
    // load throws when no worksheet is found, so worksheets_ has at least one entry and the
    // subtraction cannot wrap.
    XlsxWorkbook(std::vector<std::uint8_t> bytes, const Progress& progress)
        : image_(std::move(bytes)), view_(BookSheetCells(*this, 0)) {
        load(progress);
        views_.resize(worksheets_.size() - 1);
    }

    std::size_t sheetCount() const override { return worksheets_.size(); }
    // views_.at throws for an index past the last worksheet. A view for a later sheet is made once
    // and kept, while its cells are still resolved per call.
    CellSheet& sheet(std::size_t index) override {
        if (index == 0) return view_;
        std::unique_ptr<SheetView<BookSheetCells>>& view = views_.at(index - 1);
        sheetAt(index);  // read now, so that a sheet that cannot be read says so here
        if (!view) view = std::make_unique<SheetView<BookSheetCells>>(BookSheetCells(*this, index));
        return *view;
    }
    std::string sheetName(std::size_t index) const override { return worksheets_.at(index).name; }
    std::span<const std::uint8_t> original() const override { return bytes(); }

    // Frees the file image and every parsed sheet without reloading. archive_ and the entry
    // pointers are left in place until the next load replaces them, and every path that reaches
    // them checks stale_ first.
    void saved(ReadBack readBack) override {
        // What was written is read again only when it is next used.
        image_ = {};
        readBack_ = std::move(readBack);
        sheet_.reset();
        others_.clear();
        strings_.reset();
        stale_ = true;
    }

    // When stale, no sheet holds edits, so there is nothing to release. Only sheets that
    // changedSheets lists are touched.
    void prepareToSave() override {
        if (stale_) return;
        bool released = false;
        for (const Written& w : changedSheets()) {
            w.sheet->releaseReads();
            w.sheet->placeWrites();  // after the release, so that a second scan has the room to itself
            released = true;
        }
#ifdef __GLIBC__
        // The freed tables of a large sheet go back to the system before the new file
        // is built; for a small one the walk over the heap (which may hold a whole
        // set of workbooks) costs more than it returns.
        constexpr std::size_t kTrimAfter = std::size_t{4} << 20;
        // The threshold is 4 MiB (4,194,304 bytes) of the file as read. malloc_trim is glibc's
        // call for handing free heap memory back to the system.
        if (released && original().size() >= kTrimAfter) malloc_trim(0);
#else
        (void)released;
#endif
    }

    // The first worksheet.
    Sheet& sheet() {
        // A stale book reloads with no progress reporting.
        if (stale_) load();
        return *sheet_;
    }
    // Any worksheet, read when first asked for.
    Sheet& sheetAt(std::size_t index) {
        if (index == 0) return sheet();
        if (stale_) load();
        Other& other = others_.at(index - 1);
        if (!other.sheet) loadOther(index, other);
        return *other.sheet;
    }

    // This is const yet may reload, through const_cast, since the parsed state is rebuilt from
    // bytes that have already been saved. With no changed sheet, it returns a copy of the image.
    std::vector<std::uint8_t> image(const Progress& progress) const override {
        if (stale_) const_cast<XlsxWorkbook*>(this)->load();
        const std::vector<Written> sheets = changedSheets();
        if (sheets.empty()) return image_;
        std::vector<std::uint8_t> file;
        // Room for the sheets to grow by the cells written; untouched room costs no memory.
        std::size_t growth = 0;
        // For example, a 10 MB file with one changed sheet compressed to 2 MB reserves 10 + 6 + 1
        // = 17 MB.
        for (const Written& w : sheets) growth += 3 * static_cast<std::size_t>(w.entry->compressedSize);
        file.reserve(image_.size() + growth + (1 << 20));
        VectorSink sink(file);
        produce(sink, sheets, progress);
        return file;
    }

    void write(ByteSink& out, const Progress& progress) const override {
        if (stale_) const_cast<XlsxWorkbook*>(this)->load();
        const std::vector<Written> sheets = changedSheets();
        if (sheets.empty()) return out.write(image_);
        produce(out, sheets, progress);
    }

private:
    // A worksheet as the workbook part lists it.
    struct Worksheet {
        // name and sheetId come from the sheet element and are empty when it lacks them; target is
        // the part path from its relationship.
        std::string name, sheetId, target;
    };
    // A worksheet after the first, its part once found and read.
    struct Other {
        // Set once loadOther finds the part, whether the sheet is shared or owned.
        const zip::Entry* entry = nullptr;
        Sheet* sheet = nullptr;  // its own, or another worksheet's over the same part
        std::unique_ptr<Sheet> own;
    };
    // A sheet that writes changed, and where it goes.
    struct Written {
        // sheetId points into worksheets_ and is used to match calcChain entries.
        Sheet* sheet;
        const zip::Entry* entry;
        const std::string* sheetId;
    };

    // The sheets writes changed, each part once, in the workbook's order.
    std::vector<Written> changedSheets() const {
        std::vector<Written> out;
        if (sheet_ && sheet_->changed()) out.push_back({sheet_.get(), sheetEntry_, &worksheets_[0].sheetId});
        for (std::size_t k = 0; k < others_.size(); ++k) {
            const Other& o = others_[k];
            if (o.own && o.own->changed()) out.push_back({o.own.get(), o.entry, &worksheets_[k + 1].sheetId});
        }
        return out;
    }

    // Any WorkbookError raised here is rethrown with the same kind, wrapped with the sheet's name.
    // An owned sheet reads through the shared strings table when the package has one.
    void loadOther(std::size_t index, Other& other) {
        const Worksheet& w = worksheets_[index];
        try {
            const zip::Entry* entry = archive_.find(w.target);
            if (!entry) {
                throw WorkbookError(ErrorKind::Corrupt,
                                    Message(MessageId::ContainerCorrupt,
                                            {Message(MessageId::XlsxSheetMissing, {w.target}), MessageId::SaveAsXlsx}));
            }
            // Two worksheets over one part share its cells: the part is written once.
            Sheet* same = entry == sheetEntry_ ? sheet_.get() : nullptr;
            // Only owned sheets are compared, so a sheet that shares always points at the owner
            // itself. If more than one matched, the last one would win.
            for (const Other& o : others_)
                if (o.own && o.entry == entry) same = o.own.get();
            other.entry = entry;
            if (same) {
                other.sheet = same;
                return;
            }
            other.own = std::make_unique<Sheet>(archive_, *entry, strings_ ? &strings_->texts() : nullptr);
            other.sheet = other.own.get();
        } catch (const WorkbookError& e) {
            throw WorkbookError(e.kind(), Message(MessageId::SheetUnreadable, {w.name, e.message()}));
        }
    }

    // Builds one producer per part that must change, keyed by entry index, plus any parts to
    // remove, and lets zip::rebuild assemble the new file into out.
    void produce(ByteSink& out, const std::vector<Written>& sheets, const Progress& progress) const {
        // The sheets and the shared strings are passed through; the rest is copied as it lies.
        std::uint64_t passed = strings_ ? stringsEntry_->size : 0;
        for (const Written& w : sheets) passed += w.entry->size;
        ByteProgress written(progress, passed);
        std::map<std::size_t, zip::Producer> replaced;
        std::set<std::size_t> removed;
        const auto& entries = archive_.entries();
        const auto indexOf = [&](const zip::Entry* e) { return static_cast<std::size_t>(e - entries.data()); };

        // One plan per sheet: a text the table lacks is appended once, by the first sheet that writes it.
        std::vector<Sheet::SharedPlan> plans;
        // For example, if plan 0 appends 3 texts and plan 1 appends 2, firstAppended is {0, 3} and
        // appended ends at 5.
        std::vector<std::size_t> firstAppended;  // per plan, the number of its first appended text
        std::size_t appended = 0;
        // This is the sum of each plan's change in how often shared texts are referenced, and it
        // is passed to the rewritten part.
        long long referenceDelta = 0;
        if (strings_) {
            const TextTable& texts = strings_->texts();
            for (std::size_t j = 0; j < sheets.size(); ++j) {
                // Lets sheet j reuse the index that an earlier sheet planned for a text missing
                // from the table, so the text is added once.
                const auto earlier = [&](std::string_view text) -> std::optional<std::uint32_t> {
                    for (std::size_t k = 0; k < j; ++k)
                        if (const auto index = sheets[k].sheet->plannedIndex(plans[k], text)) return index;
                    return std::nullopt;
                };
                // New indices for sheet j start after the table and after earlier sheets'
                // additions: with 100 texts and 3 appended by sheet 0, sheet 1 starts at 103.
                const auto base = static_cast<std::uint32_t>(texts.size() + appended);
                plans.push_back(j == 0 ? sheets[j].sheet->planShared(texts)
                                       : sheets[j].sheet->planShared(texts, base, earlier));
                firstAppended.push_back(appended);
                appended += plans.back().appended.size();
                referenceDelta += plans.back().referenceDelta;
            }
            // When nothing is appended and no count moves, the shared strings part is copied as it
            // lies.
            if (appended != 0 || referenceDelta != 0) {
                // These producers capture produce's locals by reference, so they must run before
                // produce returns, which is inside zip::rebuild.
                replaced.emplace(indexOf(stringsEntry_), [&](ByteSink& part) {
                    std::string buf;
                    zip::ParallelDeflater d(kLevel, part);
                    strings_->writePart(
                        archive_, *stringsEntry_, appended,
                        [&](std::size_t i) {
                            // This finds the plan that owns appended text i. With firstAppended
                            // {0, 3}, i = 4 gives upper_bound at the end, so j = 1 and the text is
                            // plan 1's entry 1. A plan that appends nothing has the same start as
                            // the next plan and is skipped.
                            const std::size_t j = static_cast<std::size_t>(
                                std::upper_bound(firstAppended.begin(), firstAppended.end(), i) -
                                firstAppended.begin() - 1);
                            return sheets[j].sheet->writtenText(plans[j].appended[i - firstAppended[j]], buf);
                        },
                        referenceDelta, [&](std::string_view text) { d.write(text); }, &written);
                    return d.finish();
                });
            }
        }
        for (std::size_t j = 0; j < sheets.size(); ++j) {
            // j is captured by value, because the loop variable has moved on by the time rebuild
            // calls the producer.
            replaced.emplace(indexOf(sheets[j].entry), [&, j](ByteSink& part) {
                zip::ParallelDeflater d(kLevel, part);
                sheets[j].sheet->writePart(
                    archive_, *sheets[j].entry, plans.empty() ? nullptr : &plans[j],
                    [&](std::string_view text) { d.write(text); }, &written);
                return d.finish();
            });
        }
        // Runs only when the package has a calcChain part.
        if (calcEntry_) dropFromCalcChain(sheets, replaced, removed);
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

    // Each check runs in a fixed order, so the first failure decides the error reported. Parsed
    // state is rebuilt from bytes() and stale_ is cleared early in the function.
    void load(const Progress& progress = {}) {
        archive_ = zip::Archive::parse(bytes());
        stale_ = false;
        const zip::Entry* types = archive_.find("[Content_Types].xml");
        if (!types) requireOfficePackage(archive_);
        typesEntry_ = types;
        const std::vector<Element> typeList = parseElements(archive_.read(*types), types->name);

        std::optional<Relationship> office;
        // Uses the first internal officeDocument relationship of the package. A Strict-conformance
        // relationship type is rejected as unsupported.
        for (Relationship& r : relationshipsOf(archive_, "")) {
            if (typeIs(r.type, "officeDocument") && !r.external) {
                if (contains(r.type, "purl.oclc.org")) strict();
                office = std::move(r);
                break;
            }
        }
        if (!office) notSpreadsheet(MessageId::XlsxPackageWithoutMain);
        const std::string type = contentType(typeList, office->target);
        // The type-based refusals come before the check that the workbook part exists, so a .docx
        // is reported as such even without that part.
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
        // The root must be a workbook element. The Strict namespace is unsupported, and any other
        // non-main namespace is refused as another format.
        if (book.empty() || book.front().local != "workbook") notSpreadsheet(MessageId::XlsxIsOtherOffice);
        if (book.front().uri == xml::kStrictMainNs) strict();
        if (book.front().uri != xml::kMainNs) notSpreadsheet(MessageId::XlsxIsOtherOfficeFormat);

        const std::vector<Relationship> rels = relationshipsOf(archive_, workbook->name);
        // A linear search over the workbook's relationships by id.
        const auto rel = [&](std::string_view id) -> const Relationship* {
            for (const Relationship& r : rels)
                if (r.id == id) return &r;
            return nullptr;
        };
        // The worksheets by position; chart, dialog and macro sheets are skipped.
        // Only the first is looked for now, the others when they are asked for.
        worksheets_.clear();
        for (const Element& e : book) {
            if (e.local != "sheet" || e.uri != xml::kMainNs) continue;
            // Attributes are keyed by namespace URI, then a space, then the local name.
            const char* id = e.get(std::string(xml::kRelNs) + " id");
            const Relationship* r = id ? rel(id) : nullptr;
            if (!r || r->external || !typeIs(r->type, "worksheet")) continue;
            const char* name = e.get("name");
            const char* sheetId = e.get("sheetId");
            worksheets_.push_back({name ? name : "", sheetId ? sheetId : "", r->target});
        }
        if (worksheets_.empty()) throw WorkbookError(ErrorKind::NoWorksheet, MessageId::XlsxNoWorksheet);
        sheetEntry_ = archive_.find(worksheets_.front().target);
        if (!sheetEntry_) {
            throw WorkbookError(ErrorKind::Corrupt,
                                Message(MessageId::ContainerCorrupt,
                                        {Message(MessageId::XlsxFirstSheetMissing, {worksheets_.front().target}),
                                         MessageId::SaveAsXlsx}));
        }
        others_.clear();
        // One empty slot per worksheet after the first; each is filled by loadOther on first use.
        others_.resize(worksheets_.size() - 1);

        stringsEntry_ = nullptr;
        calcEntry_ = nullptr;
        calcRel_.reset();
        // The first internal sharedStrings and calcChain relationships win. calcRel_ is kept only
        // when its part exists, so its element can later be cut out by its offsets.
        for (const Relationship& r : rels) {
            if (r.external) continue;
            if (typeIs(r.type, "sharedStrings") && !stringsEntry_) stringsEntry_ = archive_.find(r.target);
            if (typeIs(r.type, "calcChain") && !calcEntry_) {
                calcEntry_ = archive_.find(r.target);
                if (calcEntry_) calcRel_ = r;
            }
        }
        strings_.reset();
        // Progress totals the first sheet plus the shared strings. The strings are read first
        // because the sheet is given their table.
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
    void dropFromCalcChain(const std::vector<Written>& sheets, std::map<std::size_t, zip::Producer>& replaced,
                           std::set<std::size_t>& removed) const {
        // Holds the cells whose formulas were overwritten, as (row, column) sets keyed by sheetId
        // text.
        std::map<std::string, std::set<std::pair<int, int>>> gone;  // by sheetId
        for (const Written& w : sheets) {
            const auto formulas = w.sheet->replacedFormulas();
            if (!formulas.empty()) gone[*w.sheetId].insert(formulas.begin(), formulas.end());
        }
        if (gone.empty()) return;
        const std::string text = archive_.read(*calcEntry_);
        const std::vector<Element> elements = parseElements(text, calcEntry_->name);
        std::vector<Edit> edits;
        std::string inheritedBefore, inheritedAfter;
        std::size_t kept = 0;
        // A c element without an i attribute takes its sheet from the one before it.
        // inheritedBefore tracks that in the original text, and inheritedAfter tracks it in the
        // edited text. If sheet 1's first entry is dropped and the next entry relied on it, i="1"
        // is written into that next entry.
        for (const Element& e : elements) {
            if (e.local != "c" || e.depth != 2) continue;
            const char* i = e.get("i");
            const std::string sheet = i ? i : inheritedBefore;
            inheritedBefore = sheet;
            int row = 0, column = 0;
            const char* r = e.get("r");
            bool drop = false;
            const auto cells = gone.find(sheet);
            if (r && cells != gone.end() && parseReference(r, row, column))
                drop = cells->second.count({row, column}) > 0;
            if (drop) {
                edits.push_back({e.begin, e.end, {}});
                continue;
            }
            ++kept;
            if (!i && inheritedAfter != sheet) {
                // Inserts the attribute just after the '<' and the element's qualified name.
                const std::uint64_t at = e.begin + 1 + e.qualified.size();
                edits.push_back({at, at, " i=\"" + sheet + "\""});
            }
            inheritedAfter = sheet;
        }
        if (edits.empty()) return;
        const auto& entries = archive_.entries();
        const auto indexOf = [&](const zip::Entry* e) { return static_cast<std::size_t>(e - entries.data()); };
        // If some entries remain, the chain is rewritten. If none remain, the part is removed
        // along with its relationship and content-type override.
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
        // PartName is absolute, while zip entry names have no leading slash, so one slash is
        // stripped and both are compared in ASCII lowercase.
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

    // Holds the file as read or as last saved; after a save it stays empty until bytes() fetches
    // it.
    mutable std::vector<std::uint8_t> image_;  // the file as read or last saved; after a save, once needed
    mutable ReadBack readBack_;
    zip::Archive archive_;
    const zip::Entry* typesEntry_ = nullptr;
    const zip::Entry* sheetEntry_ = nullptr;
    const zip::Entry* stringsEntry_ = nullptr;
    const zip::Entry* calcEntry_ = nullptr;
    std::optional<Relationship> calcRel_;
    std::string workbookPart_;
    std::vector<Worksheet> worksheets_;
    std::unique_ptr<SharedStrings> strings_;
    std::unique_ptr<Sheet> sheet_;  // the first worksheet
    std::vector<Other> others_;     // the others, by position after the first
    // Set by saved() and cleared by load; each path into parsed state checks it first.
    bool stale_ = false;
    // The view of the first worksheet, built in the constructor and reused across reloads.
    SheetView<BookSheetCells> view_;
    std::vector<std::unique_ptr<SheetView<BookSheetCells>>> views_;  // of the others, once asked for
};

// Index 0 goes through sheet() and the rest through sheetAt, and both reload a stale book.
Sheet& BookSheetCells::sheet() const {
    return index_ == 0 ? book_->sheet() : book_->sheetAt(index_);
}
std::string BookSheetCells::text(int row, int column) const {
    return sheet().read(row, column);
}
std::string_view BookSheetCells::view(int row, int column, std::string& buffer) const {
    return sheet().view(row, column, buffer);
}
CellKind BookSheetCells::kind(int row, int column) const {
    return sheet().kind(row, column);
}
void BookSheetCells::write(int row, int column, std::string_view text) {
    sheet().write(row, column, text);
}

}  // namespace

// The workbook is parsed in the constructor, so any WorkbookError from load reaches the caller
// here.
std::unique_ptr<WorkbookBackend> openWorkbook(std::vector<std::uint8_t> bytes, const Progress& progress) {
    return std::make_unique<XlsxWorkbook>(std::move(bytes), progress);
}

}  // namespace zembrix::xlsx
