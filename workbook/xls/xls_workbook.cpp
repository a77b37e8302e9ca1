#include "workbook/xls/xls_workbook.h"

#include "workbook/error.h"
#include "workbook/messages.h"
#include "workbook/xls/book.h"
#include "workbook/xls/cfb.h"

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
        // from the old image stays where it is.
        cfb::CompoundFile now = cfb::CompoundFile::parse(std::move(image));
        if (borrowed_) lent_.push_back(std::move(container_));
        container_ = std::move(now);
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
    std::vector<cfb::CompoundFile> lent_;  // earlier images a borrowed stream lies in
    bool borrowed_ = false;
    std::size_t entry_;
    Book book_;
    SheetView sheet_{book_};
};

}  // namespace

std::unique_ptr<WorkbookBackend> openWorkbook(std::vector<std::uint8_t> bytes) {
    cfb::CompoundFile container = cfb::CompoundFile::parse(std::move(bytes));
    const auto workbook = container.findRootStream(u"Workbook");
    if (!workbook) {
        if (container.findRootStream(u"Book")) {
            throw WorkbookError(ErrorKind::OldFormat,
                                std::string("这个文件是 Excel 95（BIFF5）格式的旧工作簿，无法直接处理。") +
                                    messages::kSaveAsXls);
        }
        if (container.findRootStream(u"EncryptedPackage")) {
            throw WorkbookError(ErrorKind::Encrypted,
                                "这个文件是设置了打开密码的 Excel 2007 及以后格式的工作簿(*.xlsx)，无法读取。请在 Excel 或 WPS "
                                "中取消打开密码并保存后再打开。");
        }
        throw WorkbookError(ErrorKind::NotWorkbook, std::string("这个文件是其他程序的复合文档（例如 Word 文档），其中没有 "
                                                                "Excel 工作簿，不是 Excel 工作簿(*.xls 或 *.xlsx)。") +
                                                        messages::kSaveAsXlsx);
    }
    return std::make_unique<XlsWorkbook>(std::move(container), *workbook);
}

}  // namespace zembrix::xls
