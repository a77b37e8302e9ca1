#pragma once
// What a file is, from its content alone: first the container (a compound file
// or a zip), then the format inside it. Whatever is no workbook we can change is
// a WorkbookError that says what the file is and what to do with it.
#include <cstddef>
#include <cstdint>
#include <span>

namespace zembrix {

namespace cfb {
class CompoundFile;
}
namespace zip {
class Archive;
}

enum class Container { CompoundFile, Zip };

// Throws WorkbookError (NotWorkbook, OldFormat) for everything else.
Container identifyContainer(std::span<const std::uint8_t> bytes);

// The Workbook stream of an Excel 97-2003 workbook; throws for an Excel 95 one (and
// for BIFF8 kept under Excel 95's stream name, Book), a password-protected .xlsx and
// other programs' compound files.
std::size_t workbookStreamOf(const cfb::CompoundFile& file);

// Returns when the zip is an Office package (it has [Content_Types].xml); throws
// naming an OpenDocument file, a Numbers file or a plain zip.
void requireOfficePackage(const zip::Archive& archive);

}  // namespace zembrix
