#pragma once
// Copying a part's bytes as they stream past, with byte ranges replaced:
// everything outside the edits comes out exactly as it went in.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zembrix::xlsx {

// Replaces [begin, end) of the part with text; begin == end inserts.
struct Edit {
    std::uint64_t begin = 0, end = 0;
    std::string text;
};

class Splicer {
public:
    // next yields the edits in order of position (nullptr when there are no
    // more); out receives the result.
    Splicer(std::function<const Edit*()> next, std::function<void(std::string_view)> out)
        : next_(std::move(next)), out_(std::move(out)) {
        edit_ = next_();
    }

    void feed(std::string_view chunk) {
        const std::uint64_t base = position_;
        position_ += chunk.size();
        std::uint64_t at = std::max(base, skipTo_);  // bytes before skipTo_ are replaced
        while (edit_ && edit_->begin < position_) {
            if (edit_->begin < at) throw std::logic_error("edits overlap or are out of order");
            out_(chunk.substr(at - base, edit_->begin - at));
            out_(edit_->text);
            at = edit_->begin;
            skipTo_ = edit_->end;
            edit_ = next_();
            if (skipTo_ >= position_) return;
            at = std::max(at, skipTo_);
        }
        if (at < position_) out_(chunk.substr(at - base));
    }

    void finish() {
        if (skipTo_ > position_) throw std::logic_error("an edit runs past the end of the part");
        while (edit_) {
            if (edit_->begin != position_ || edit_->end != position_)
                throw std::logic_error("an edit lies past the part");
            out_(edit_->text);
            edit_ = next_();
        }
    }

private:
    std::function<const Edit*()> next_;
    std::function<void(std::string_view)> out_;
    const Edit* edit_ = nullptr;
    std::uint64_t position_ = 0;
    std::uint64_t skipTo_ = 0;
};

}  // namespace zembrix::xlsx
