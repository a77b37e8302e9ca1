#pragma once
// The room documents painted with QPainter: A4 onto a PDF or a printer, and which names no installed font can draw.
#include <filesystem>
#include <string>
#include <vector>

#include "arrange/seating.h"
#include "pages/documents.h"

class QPagedPaintDevice;

namespace zembrix::documents {

// Paints the chosen documents, in the order given, onto device: A4 portrait with
// 15 mm margins (set here; a printer that needs wider margins gets the page scaled
// to fit). Each document starts on a new page, and so does each room. The device
// may be a QPdfWriter or a QPrinter; a landscape document turns a QPdfWriter's pages
// and is painted turned on a printer's (Qt's preview holds one page size for all).
// Returns the number of pages painted.
// Needs a QGuiApplication (throws without one). Throws std::runtime_error when the device
// cannot be painted on.
int paint(QPagedPaintDevice& device, const Seating& seating, const Options& options);

// Writes the PDF (A4) to path: to a temporary file beside it, then renamed over it.
// Throws std::runtime_error with a Chinese message when it cannot be written (path
// is then untouched and no temporary file is left), or when there is nothing to print.
void writePdf(const std::filesystem::path& path, const Seating& seating, const Options& options);

// The names (pages/documents.h) with a character no installed font can draw.
std::vector<std::string> undrawableNames(const Seating& seating);

}  // namespace zembrix::documents
