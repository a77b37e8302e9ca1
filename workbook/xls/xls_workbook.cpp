#include "workbook/xls/xls_workbook.h"

#include <optional>
#include <stdexcept>

#include "workbook/error.h"
#include "workbook/xls/book.h"
#include "workbook/container/cfb.h"

namespace zembrix::xls {
namespace {

class SheetView : public CellSheet {
public:
    explicit SheetView(Book& book) : book_(book) {}
    std::string readCell(int row, int column) override {
        if (row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn) return {};
        return book_.cellText(row, column);
    }
    CellKind cellKind(int row, int column) override {
        if (row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn) return CellKind::Empty;
        return book_.cellKind(row, column);
    }
    void writeCell(int row, int column, std::string_view text) override { book_.setCellText(row, column, text); }
    int lastRow() const override { return kMaxRow; }

private:
    Book& book_;
};

class XlsWorkbook : public WorkbookBackend {
public:
    XlsWorkbook(cfb::CompoundFile container, std::size_t entry)
        : container_(std::move(container)), entry_(entry), book_(parseBook()) {}

    CellSheet& firstSheet() override { return sheet_; }
    std::string sheetName() const override { return book_.sheetName(); }
    std::vector<std::uint8_t> image() const override {
        if (!book_.modified()) return container_.image();
        return container_.replaceStream(entry_, book_.serialize());
    }
    std::span<const std::uint8_t> original() const override { return container_.image(); }
    void saved(std::vector<std::uint8_t> image) override {
        // The book already holds what the new file holds; a stream it borrowed
        // lies in the image it was parsed from, which stays until the book goes.
        // Any later image is only the base of one save and goes with the next.
        cfb::CompoundFile now = cfb::CompoundFile::parse(std::move(image));
        if (borrowed_ && !lent_) lent_ = std::move(container_);
        container_ = std::move(now);
    }
    std::size_t retainedBytes() const noexcept {
        return container_.image().size() + (lent_ ? lent_->image().size() : 0);
    }

private:
    Book parseBook() {
        // A stream whose sectors follow one another is read where it lies, not copied.
        if (const auto view = container_.contiguousStream(entry_)) {
            borrowed_ = true;
            return Book::parseBorrowed(*view);
        }
        return Book::parse(container_.readStream(entry_));
    }

    cfb::CompoundFile container_;
    std::optional<cfb::CompoundFile> lent_;  // the image the borrowed stream lies in, once saved over
    bool borrowed_ = false;
    std::size_t entry_;
    Book book_;
    SheetView sheet_{book_};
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
