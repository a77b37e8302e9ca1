#pragma once
// What the Workbook facade needs from each file format's engine.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sheet/cell_sheet.h"
#include "sheet/progress.h"
#include "workbook/byte_sink.h"

namespace zembrix {

class WorkbookBackend {
public:
    virtual ~WorkbookBackend() = default;
    // The worksheets in the workbook's order (chart, macro and dialog sheets
    // skipped, hidden ones kept); there is at least one. A sheet is read when it
    // is first asked for; one that cannot be read throws WorkbookError naming it.
    virtual std::size_t sheetCount() const = 0;
    virtual CellSheet& sheet(std::size_t index) = 0;
    virtual std::string sheetName(std::size_t index) const = 0;
    CellSheet& firstSheet() { return sheet(0); }
    std::string sheetName() const { return sheetName(0); }
    // The whole file as it would be saved now; progress follows the parts that take time.
    virtual std::vector<std::uint8_t> image(const Progress& progress = {}) const = 0;
    // The same given to out as it is produced, so that it need not be held whole.
    virtual void write(ByteSink& out, const Progress& progress = {}) const { out.write(image(progress)); }
    // The file as it was read, or as it was last saved.
    virtual std::span<const std::uint8_t> original() const = 0;
    // Called before image() or write() when the file is about to be written:
    // the engine may let go of what only reading cells needs (and get it back
    // if the workbook is read again).
    virtual void prepareToSave() {}
    // What was just written to the workbook's own file is its new original;
    // readBack gives those bytes (or throws when the file has changed since),
    // called only when the engine next needs them.
    using ReadBack = std::function<std::vector<std::uint8_t>()>;
    virtual void saved(ReadBack readBack) = 0;
};

}  // namespace zembrix
