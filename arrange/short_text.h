#pragma once
// Short texts kept inside the object (up to Size - 1 bytes) or on the heap when
// longer: a candidate's code and sex fit inside, so a million candidates take a
// fraction of what std::string would. The running number is kept as its value.
#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <string_view>

namespace zembrix {

template <std::size_t Size>
class InlineText {
    static_assert(Size >= 8 && Size <= 256, "the heap form needs 7 bytes and the tag");

public:
    // Zeroed, so that moving an empty text copies no indeterminate bytes.
    InlineText() noexcept : data_{}, tag_(0) {}
    explicit InlineText(std::string_view text) { set(text); }
    InlineText(const InlineText& other) { set(other.view()); }
    InlineText(InlineText&& other) noexcept {
        std::memcpy(data_, other.data_, sizeof data_);
        tag_ = other.tag_;
        other.tag_ = 0;
    }
    InlineText& operator=(const InlineText& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    InlineText& operator=(InlineText&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(data_, other.data_, sizeof data_);
            tag_ = other.tag_;
            other.tag_ = 0;
        }
        return *this;
    }
    InlineText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    ~InlineText() { release(); }

    std::string_view view() const noexcept {
        if (tag_ != kHeap) return std::string_view(data_, tag_);
        const char* block = heap();
        std::uint32_t n;
        std::memcpy(&n, block, sizeof n);
        return std::string_view(block + sizeof n, n);
    }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }
    bool empty() const noexcept { return tag_ == 0; }
    std::size_t size() const noexcept { return view().size(); }

    friend bool operator==(const InlineText& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const InlineText& a, const InlineText& b) noexcept { return a.view() == b.view(); }
    friend std::string operator+(std::string a, const InlineText& b) { return a.append(b.view()); }
    friend std::string operator+(const InlineText& a, std::string_view b) { return a.str().append(b); }
    friend std::ostream& operator<<(std::ostream& os, const InlineText& t) { return os << t.view(); }

private:
    static constexpr std::uint8_t kHeap = 0xFF;
    static constexpr std::size_t kPointerBytes = 7;  // user-space addresses stay below 2^56

    // The heap form: the block's address in the first seven bytes, lowest first;
    // the block holds the length, then the bytes.
    const char* heap() const noexcept {
        std::uintptr_t v = 0;
        for (std::size_t i = kPointerBytes; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(data_[i]);
        return reinterpret_cast<const char*>(v);
    }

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
        const auto n = static_cast<std::uint32_t>(text.size());
        char* block = new char[sizeof n + text.size()];
        std::memcpy(block, &n, sizeof n);
        std::memcpy(block + sizeof n, text.data(), text.size());
        auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block));
        if (v >> (8 * kPointerBytes) != 0) {
            delete[] block;
            throw std::bad_alloc();
        }
        for (std::size_t i = 0; i < kPointerBytes; ++i, v >>= 8) data_[i] = static_cast<char>(v & 0xFF);
        tag_ = kHeap;
    }
    void release() noexcept {
        if (tag_ == kHeap) delete[] heap();
        tag_ = 0;
    }

    char data_[Size - 1];
    std::uint8_t tag_;  // the length when kept inside, kHeap otherwise
};

using ShortText = InlineText<16>;  // a school code
using TinyText = InlineText<8>;    // a sex: 男 and 女 take three bytes

static_assert(sizeof(ShortText) == 16 && sizeof(TinyText) == 8);

// A candidate's running number: its decimal text, empty until it is numbered,
// kept as the number itself.
class RunningNumber {
public:
    RunningNumber() noexcept = default;
    RunningNumber& operator=(std::uint32_t n) noexcept {
        value_ = n;
        return *this;
    }
    bool empty() const noexcept { return value_ == 0; }
    std::uint32_t value() const noexcept { return value_; }
    std::string str() const { return empty() ? std::string() : std::to_string(value_); }

    friend bool operator==(const RunningNumber& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const RunningNumber& a, const RunningNumber& b) noexcept { return a.value_ == b.value_; }
    friend std::ostream& operator<<(std::ostream& os, const RunningNumber& n) { return os << n.str(); }

private:
    std::uint32_t value_ = 0;
};

}  // namespace zembrix
