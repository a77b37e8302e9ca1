#pragma once
// Where the bytes of the old stream went in the new one, for rewriting the
// stream offsets that records hold (BOUNDSHEET, INDEX). The new stream is the
// old one's pieces in the same order; a piece that was rewritten maps every
// old offset inside it to its start.
#include <cstddef>
#include <vector>

namespace zembrix::xls {

class OffsetMap {
public:
    // [oldBegin, oldEnd) of the old stream now starts at newBegin.
    void moved(std::size_t oldBegin, std::size_t oldEnd, std::size_t newBegin) {
        pieces_.push_back({oldBegin, oldEnd, newBegin, false});
    }
    // [oldBegin, oldEnd) was written anew from newBegin on.
    void rewritten(std::size_t oldBegin, std::size_t oldEnd, std::size_t newBegin) {
        pieces_.push_back({oldBegin, oldEnd, newBegin, true});
    }
    std::size_t map(std::size_t old) const noexcept {
        for (const Piece& p : pieces_) {
            if (old >= p.oldBegin && old < p.oldEnd) return p.rewritten ? p.newBegin : old - p.oldBegin + p.newBegin;
        }
        return old;
    }

private:
    struct Piece {
        std::size_t oldBegin, oldEnd, newBegin;
        bool rewritten;
    };
    std::vector<Piece> pieces_;
};

}  // namespace zembrix::xls
