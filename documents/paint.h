#pragma once
// The room documents painted with QPainter: A4 onto a PDF or a printer, and which names no installed font can draw.
// The pages themselves are laid out in pages/ (pages/page_model.h), the same for every surface.
#include <filesystem>
#include <string>
#include <vector>

#include "arrange/seating.h"
#include "messages/message.h"
#include "pages/page_model.h"

class QPagedPaintDevice;

namespace zembrix::documents {

// Paints the chosen documents, in the order given, onto device: A4 portrait with
// 15 mm margins (set here; a printer that needs wider margins gets the page scaled
// to fit). Each document starts on a new page, and so does each room. The device
// may be a QPdfWriter or a QPrinter; a landscape document turns a QPdfWriter's pages
// and is painted turned on a printer's (Qt's preview holds one page size for all).
// Returns the number of pages painted.
// Needs a QGuiApplication (std::logic_error without one). Throws UserError when the device
// cannot be painted on (a printer writing to a file that cannot be opened among others).
int paint(QPagedPaintDevice& device, const Seating& seating, const pages::Options& options);

// Writes the PDF (A4) to path: to a temporary file beside it, then renamed over it; a
// device or a pipe (/dev/stdout) is written directly. Throws UserError with
// CannotWritePdf's message when it cannot be written (path is then untouched and no
// temporary file is left), or when there is nothing to print.
void writePdf(const std::filesystem::path& path, const Seating& seating, const pages::Options& options);

// "无法写入 PDF 文件“path”：" and why: what stands in the way on the disk, else what
// error (an errno; 0 when unknown) says.
Message CannotWritePdf(const std::filesystem::path& path, int error);

// The names (pages::undrawableNames) with a character no installed font can draw.
std::vector<std::string> namesWithoutFont(const Seating& seating);

}  // namespace zembrix::documents
