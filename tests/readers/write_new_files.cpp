// Writes the writers' test cases for readers that are not ours:
//   zembrix-write-new-files DIR
// DIR/book.xlsx (xlsx::newWorkbookBytes), DIR/files.zip (zip::packFiles) with
// each packed file's bytes as DIR/files/N, and DIR/expected.json: every sheet's
// name and cells, every packed file's name. tests/tools/new_files_check.py reads them.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "new_files_cases.h"
#include "workbook/container/zip.h"
#include "workbook/xlsx/new_workbook.h"

namespace {

namespace fs = std::filesystem;

// A failed open or a short write leaves the stream bad, and that becomes an exception, which main
// reports before returning 1.
void Write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A JSON string; the texts are valid UTF-8 already.
std::string Json(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    // Status 2 marks a usage error, kept apart from status 1 for a failure while writing.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    try {
        const fs::path dir = argv[1];
        // Creating DIR/files also creates DIR, so each write below finds its directory.
        fs::create_directories(dir / "files");
        const auto book = zembrix::test::NewBookSheets();
        // book is kept after this write because its names and cells fill expected.json below.
        Write(dir / "book.xlsx", zembrix::xlsx::newWorkbookBytes(zembrix::test::SheetsOf(book)));
        const auto files = zembrix::test::PackedFiles();
        Write(dir / "files.zip", zembrix::zip::packFiles(zembrix::test::PackInput(files)));

        // Each sheet becomes an object with its name and a list of cells, each cell an array [row,
        // column, text, flag], where the flag is true when c.number is set.
        std::string json = "{\"sheets\": [";
        for (std::size_t i = 0; i < book.size(); ++i) {
            // The separator goes before every item but the first, so no trailing comma appears.
            json += i ? ",\n  " : "\n  ";
            json += "{\"name\": " + Json(book[i].name) + ", \"cells\": [";
            for (std::size_t k = 0; k < book[i].cells.size(); ++k) {
                const auto& c = book[i].cells[k];
                json += k ? ", " : "";
                json += "[" + std::to_string(c.row) + ", " + std::to_string(c.column) + ", " + Json(c.text) + ", " +
                        (c.number ? "true" : "false") + "]";
            }
            json += "]}";
        }
        json += "],\n\"files\": [";
        for (std::size_t i = 0; i < files.size(); ++i) {
            // The byte file's number equals the name's position in the "files" list, which is how
            // a reader pairs bytes with names.
            Write(dir / "files" / std::to_string(i), files[i].content);
            json += i ? ", " : "";
            json += Json(files[i].name);
        }
        json += "]}\n";
        // The JSON goes out through Write as raw bytes in binary mode, so no newline translation
        // touches it.
        Write(dir / "expected.json", std::vector<std::uint8_t>(json.begin(), json.end()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
