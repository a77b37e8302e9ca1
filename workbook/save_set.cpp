/*
 * Builds one FileReplacement per added book and hands them all to replaceFiles. Each producer
 * writes its book's bytes straight from the book's backend. Notices and placements are then
 * reported back to every book, whether the save threw or not.
 */
#include "workbook/save_set.h"

#include "workbook/backend.h"
#include "workbook/workbook.h"

namespace zembrix {

void SaveSet::add(Workbook& book, std::optional<std::filesystem::path> target) {
    entries_.push_back({&book, std::move(target)});
}

void SaveSet::commit(const FileOps* ops) {
    std::vector<FileReplacement> files;
    files.reserve(entries_.size());
    for (const Entry& e : entries_) {
        WorkbookBackend& backend = *e.book->backend_;
        // Entries and files are filled in the same order, so index i in tell refers to the same
        // book in both.
        FileReplacement& file =
            files.emplace_back(FileReplacement{e.target.value_or(e.book->path()), [&backend](ByteSink& out) {
                                                   backend.prepareToSave();
                                                   backend.write(out);
                                               }});
        // Only a save to the book's own file requires that file to still hold the bytes the book
        // opened. A saveAs target is not compared.
        if (!e.target) file.expected = [&backend] { return backend.original(); };
        file.heedLocks = true;
    }
    // Told to each book and to the caller whether or not every file could be saved.
    const auto tell = [&] {
        notices_.clear();
        for (std::size_t i = 0; i < files.size(); ++i) {
            entries_[i].book->notices_ = files[i].notices;
            notices_.insert(notices_.end(), files[i].notices.begin(), files[i].notices.end());
            // Only a book saved to its own file adopts the placed file as its new base; a saveAs
            // copy leaves the book's base as it was.
            if (files[i].placed && !entries_[i].target) entries_[i].book->placed(files[i].stamp);
        }
    };
    try {
        replaceFiles(files, ops);
    } catch (...) {
        tell();
        throw;
    }
    tell();
}

}  // namespace zembrix
