#include "workbook/xls/xls_workbook.h"

#include <optional>
#include <stdexcept>

#include "workbook/container/cfb.h"
#include "workbook/error.h"
#include "workbook/sheet_view.h"
#include "workbook/xls/book.h"

namespace zembrix::xls {
namespace {

// One worksheet of the book, as SheetView reads and writes it.
struct BookCells {
    static constexpr int kMaxRow = xls::kMaxRow;
    static constexpr int kMaxColumn = xls::kMaxColumn;
    Book* book;
    SheetCells* cells;
    std::string text(int row, int column) const { return book->cellText(*cells, row, column); }
    CellKind kind(int row, int column) const { return book->cellKind(*cells, row, column); }
    void write(int row, int column, std::string_view text) { book->setCellText(*cells, row, column, text); }
    std::string_view view(int row, int column, std::string& buffer) const {
        return book->cellView(*cells, row, column, buffer);
    }
    void clear(int first, int last, std::span<const int> columns) { book->clearCells(*cells, first, last, columns); }
};

class XlsWorkbook : public WorkbookBackend {
public:
    XlsWorkbook(cfb::CompoundFile container, std::size_t entry)
        : container_(std::move(container)), entry_(entry), book_(parseBook()) {}

    std::size_t sheetCount() const override { return book_.sheetCount(); }
    CellSheet& sheet(std::size_t index) override {
        if (index == 0) return sheet_;
        std::unique_ptr<SheetView<BookCells>>& view = others_.at(index - 1);
        if (!view) view = std::make_unique<SheetView<BookCells>>(BookCells{&book_, &book_.sheetCells(index)});
        return *view;
    }
    std::string sheetName(std::size_t index) const override { return book_.sheetName(index); }
    std::vector<std::uint8_t> image(const Progress&) const override {
        if (!book_.modified()) return container().image();
        return container().replaceStream(entry_, book_.serialize());
    }
    void write(ByteSink& out, const Progress&) const override {
        if (!book_.modified()) return out.write(container().image());
        // The new stream is held; the file around it is given out from the old image in pieces.
        container().writeReplacing(entry_, book_.serialize(), out);
    }
    std::span<const std::uint8_t> original() const override { return container().image(); }
    void prepareToSave() override { book_.releaseWriteIndex(); }
    void saved(ReadBack readBack) override {
        // The book already holds what the new file holds; a stream it borrowed
        // lies in the image it was parsed from, which stays until the book goes.
        // Any later image is only the base of one save, read when the next needs it.
        if (borrowed_ && !lent_) lent_ = std::move(container_);
        container_.reset();
        readBack_ = std::move(readBack);
    }
    std::size_t retainedBytes() const noexcept {
        return (container_ ? container_->image().size() : 0) + (lent_ ? lent_->image().size() : 0);
    }

private:
    Book parseBook() {
        // A stream whose sectors follow one another is read where it lies, not copied.
        if (const auto view = container_->contiguousStream(entry_)) {
            borrowed_ = true;
            return Book::parseBorrowed(*view);
        }
        return Book::parse(container_->readStream(entry_));
    }
    const cfb::CompoundFile& container() const {
        if (!container_) container_ = cfb::CompoundFile::parse(readBack_());
        return *container_;
    }

    mutable std::optional<cfb::CompoundFile> container_;  // the file as read or last saved; after a save, once needed
    ReadBack readBack_;
    std::optional<cfb::CompoundFile> lent_;  // the image the borrowed stream lies in, once saved over
    bool borrowed_ = false;
    std::size_t entry_;
    Book book_;
    SheetView<BookCells> sheet_{BookCells{&book_, &book_.sheetCells(0)}};
    // The views of the other worksheets, once asked for.
    std::vector<std::unique_ptr<SheetView<BookCells>>> others_ =
        std::vector<std::unique_ptr<SheetView<BookCells>>>(book_.sheetCount() - 1);
};

}  // namespace

std::unique_ptr<WorkbookBackend> openWorkbook(cfb::CompoundFile file, std::size_t entry) {
    return std::make_unique<XlsWorkbook>(std::move(file), entry);
}

std::size_t retainedImageBytes(const WorkbookBackend& backend) {
    const auto* xls = dynamic_cast<const XlsWorkbook*>(&backend);
    if (xls == nullptr) throw std::logic_error("retainedImageBytes: not an .xls backend");
    return xls->retainedBytes();
}

}  // namespace zembrix::xls
