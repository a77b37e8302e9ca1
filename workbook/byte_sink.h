#pragma once
// Where a saved file's bytes go as they are produced: a file being written, or
// a buffer in memory for the page and the tests.
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

namespace zembrix {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Takes the next bytes of the file; throws when they cannot be kept.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    // How many bytes it has taken so far.
    virtual std::uint64_t position() const = 0;
    // Changes bytes it has already taken, at offset `at`: a length known only once
    // what follows it is written.
    virtual void patch(std::uint64_t at, std::span<const std::uint8_t> bytes) = 0;

protected:
    void requireTaken(std::uint64_t at, std::size_t size) const {
        if (at > position() || position() - at < size) throw std::logic_error("ByteSink: patch past what was written");
    }
};

class VectorSink final : public ByteSink {
public:
    explicit VectorSink(std::vector<std::uint8_t>& out) : out_(out) {}
    void write(std::span<const std::uint8_t> bytes) override { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
    std::uint64_t position() const override { return out_.size(); }
    void patch(std::uint64_t at, std::span<const std::uint8_t> bytes) override {
        requireTaken(at, bytes.size());
        if (!bytes.empty()) std::memcpy(out_.data() + at, bytes.data(), bytes.size());
    }

private:
    std::vector<std::uint8_t>& out_;
};

}  // namespace zembrix
