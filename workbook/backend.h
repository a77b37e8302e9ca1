#pragma once
// What the Workbook facade needs from each file format's engine.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "arrange/progress.h"
#include "arrange/sheet.h"

namespace zembrix {

class WorkbookBackend {
public:
    virtual ~WorkbookBackend() = default;
    // The first worksheet by position.
    virtual CellSheet& firstSheet() = 0;
    virtual std::string sheetName() const = 0;
    // The whole file as it would be saved now; progress follows the parts that take time.
    virtual std::vector<std::uint8_t> image(const Progress& progress = {}) const = 0;
    // The file as it was read, or as it was last saved.
    virtual std::span<const std::uint8_t> original() const = 0;
    // Called before image() when the image is about to be written to a file:
    // the engine may let go of what only reading cells needs (and get it back
    // if the workbook is read again).
    virtual void prepareToSave() {}
    // The image just written to the workbook's own file is its new original.
    virtual void saved(std::vector<std::uint8_t> image) = 0;
};

}  // namespace zembrix
