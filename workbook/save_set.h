#pragma once
// Saving several workbooks as one: every file replaced, or none of them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "workbook/safe_save.h"

namespace zembrix {

class Workbook;

class SaveSet {
public:
    // The book is saved to its own file, or to target as Workbook::saveAs saves.
    // It must outlive the commit.
    void add(Workbook& book, std::optional<std::filesystem::path> target = std::nullopt);
    // Checks every file (no other program's lock marker, not read-only, still
    // what the book opened), writes every new one and makes it durable, checks
    // again, and only then puts them in place one after another; replaceFiles
    // says what it throws. A book saved to its own file reads that file as its
    // new original once it is in place, even when a later one fails.
    // ops replaces the system calls, for tests that inject failures.
    void commit(const FileOps* ops = nullptr);
    // What the last commit went past and the user should hear of, a line each.
    const std::vector<std::string>& notices() const noexcept { return notices_; }

private:
    struct Entry {
        Workbook* book;
        std::optional<std::filesystem::path> target;
    };
    std::vector<Entry> entries_;
    std::vector<std::string> notices_;
};

}  // namespace zembrix
