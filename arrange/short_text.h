#pragma once
// A short text kept inside the object (up to 15 bytes) or on the heap when
// longer: a candidate's code, sex and running number fit inside, so a million
// candidates take a third of what std::string would.
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace zembrix {

class ShortText {
public:
    // Zeroed, so that moving an empty text copies no indeterminate bytes.
    ShortText() noexcept : data_{}, tag_(0) {}
    explicit ShortText(std::string_view text) { set(text); }
    ShortText(const ShortText& other) { set(other.view()); }
    ShortText(ShortText&& other) noexcept {
        std::memcpy(data_, other.data_, sizeof data_);
        tag_ = other.tag_;
        other.tag_ = 0;
    }
    ShortText& operator=(const ShortText& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    ShortText& operator=(ShortText&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(data_, other.data_, sizeof data_);
            tag_ = other.tag_;
            other.tag_ = 0;
        }
        return *this;
    }
    ShortText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    ~ShortText() { release(); }

    std::string_view view() const noexcept {
        if (tag_ != kHeap) return std::string_view(data_, tag_);
        char* p;
        std::uint32_t n;
        std::memcpy(&p, data_, sizeof p);
        std::memcpy(&n, data_ + sizeof p, sizeof n);
        return std::string_view(p, n);
    }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }
    bool empty() const noexcept { return tag_ == 0; }
    std::size_t size() const noexcept { return view().size(); }

    friend bool operator==(const ShortText& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const ShortText& a, const ShortText& b) noexcept { return a.view() == b.view(); }
    friend std::string operator+(std::string a, const ShortText& b) { return a.append(b.view()); }
    friend std::string operator+(const ShortText& a, std::string_view b) { return a.str().append(b); }
    friend std::ostream& operator<<(std::ostream& os, const ShortText& t) { return os << t.view(); }

private:
    static constexpr std::uint8_t kHeap = 0xFF;

    void assign(std::string_view text) {
        const std::string copy(text);  // text may lie in our own bytes
        release();
        set(copy);
    }
    void set(std::string_view text) {
        if (text.size() <= sizeof data_) {
            std::memcpy(data_, text.data(), text.size());
            tag_ = static_cast<std::uint8_t>(text.size());
            return;
        }
        char* p = new char[text.size()];
        std::memcpy(p, text.data(), text.size());
        const auto n = static_cast<std::uint32_t>(text.size());
        std::memcpy(data_, &p, sizeof p);
        std::memcpy(data_ + sizeof p, &n, sizeof n);
        tag_ = kHeap;
    }
    void release() noexcept {
        if (tag_ == kHeap) {
            char* p;
            std::memcpy(&p, data_, sizeof p);
            delete[] p;
        }
        tag_ = 0;
    }

    char data_[15];
    std::uint8_t tag_;  // the length when kept inside, kHeap otherwise
};

static_assert(sizeof(ShortText) == 16);

}  // namespace zembrix
