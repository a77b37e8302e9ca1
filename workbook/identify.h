#pragma once
// What a file is, from its content alone: a format we have an engine for, or
// a WorkbookError that says what the file is and what to do with it.
#include <cstddef>
#include <cstdint>
#include <span>

namespace zembrix {

enum class FileFormat { CompoundFile, Zip };

// Throws WorkbookError (NotWorkbook, OldFormat) for everything else.
FileFormat identifyFile(std::span<const std::uint8_t> bytes);

}  // namespace zembrix
