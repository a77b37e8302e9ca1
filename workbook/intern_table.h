#pragma once
// The look-up by content that both engines use to find a text (or a written
// value) again: an open-addressing set of entry numbers with linear probing.
// The entries live with the caller; a slot holds an entry's number and its
// hash, so most mismatches are decided without reading the entry, and growing
// places every entry again without hashing it anew.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zembrix {

// FNV-1a folded to 32 bits: the texts are short, mostly digits.
inline std::uint32_t HashText(std::string_view text) noexcept {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// A 32-bit key spread over all bits; one to one, so equal hashes mean equal keys.
inline std::uint32_t HashKey(std::uint32_t key) noexcept {
    const std::uint32_t h = key * 0x9E3779B1u;
    return h ^ (h >> 15);
}

class InternTable {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Slot {
        std::uint32_t id = kNone;
        std::uint32_t hash = 0;
    };

    bool empty() const noexcept { return slots_.empty(); }
    // Empties the table, with room for entries before it grows.
    void reset(std::size_t entries) {
        std::size_t size = 64;
        while (size * 7 / 10 < entries + 1) size *= 2;
        slots_.assign(size, Slot{});
        used_ = 0;
    }
    void release() noexcept {
        std::vector<Slot>().swap(slots_);
        used_ = 0;
    }

    // The slot of the entry with this hash that same(id) accepts, or the free
    // slot where it would go. The table must have been reset.
    template <class Same>
    Slot& find(std::uint32_t hash, Same&& same) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.id == kNone) {
                s.hash = hash;
                return s;
            }
            if (s.hash == hash && same(s.id)) return s;
        }
    }
    // The entry with this hash that same(id) accepts, or kNone.
    template <class Same>
    std::uint32_t lookUp(std::uint32_t hash, Same&& same) const {
        if (slots_.empty()) return kNone;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask; slots_[i].id != kNone; i = (i + 1) & mask) {
            if (slots_[i].hash == hash && same(slots_[i].id)) return slots_[i].id;
        }
        return kNone;
    }
    // Puts id into the free slot that find() returned; growing moves every slot.
    void fill(Slot& free, std::uint32_t id) {
        if (full()) {
            const std::uint32_t hash = free.hash;
            grow();
            place({id, hash});
        } else {
            free.id = id;
        }
        ++used_;
    }
    // Adds id unless an entry that same() accepts is there already: the first
    // of equal entries stays the one found.
    template <class Same>
    void add(std::uint32_t hash, std::uint32_t id, Same&& same) {
        if (full()) grow();
        Slot& s = find(hash, same);
        if (s.id != kNone) return;
        s.id = id;
        ++used_;
    }

private:
    // At most seven slots in ten are used; the kept hashes keep probing short.
    bool full() const noexcept { return 10 * (used_ + 1) > 7 * slots_.size(); }
    void place(Slot kept) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = kept.hash & mask;
        while (slots_[i].id != kNone) i = (i + 1) & mask;
        slots_[i] = kept;
    }
    // Doubles the table.
    void grow() {
        std::vector<Slot> old(std::max<std::size_t>(64, 2 * slots_.size()));
        old.swap(slots_);
        for (const Slot& kept : old) {
            if (kept.id != kNone) place(kept);
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

}  // namespace zembrix
