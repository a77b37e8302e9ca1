#pragma once
// The catalogue of every text a user reads: an error or a notice carries a
// message id and its arguments; render() alone turns them into Chinese.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zembrix {

// One entry per text; the .def files under catalogue/ list them with their
// templates, an area a file.
enum class MessageId : std::uint16_t {
#ifndef Q_MOC_RUN  // Qt's moc cannot read the entries, and needs none of them
#define ZEMBRIX_MESSAGE(id, text) id,
#include "messages/catalogue/all.def"
#undef ZEMBRIX_MESSAGE
#endif
};

// How many entries the catalogue has; ids run from 0 to one less.
inline constexpr std::size_t kMessageCount = 0
#ifndef Q_MOC_RUN
#define ZEMBRIX_MESSAGE(id, text) +1
#include "messages/catalogue/all.def"
#undef ZEMBRIX_MESSAGE
#endif
    ;

class Message {
public:
    // What fills a placeholder: a text (a file name, a cell, a figure already
    // written as digits) or another message rendered in its place.
    class Arg {
    public:
        Arg(std::string text) : value_(std::move(text)) {}
        Arg(std::string_view text) : value_(std::string(text)) {}
        Arg(const char* text) : value_(std::string(text)) {}
        template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>) Arg(T number) : value_(std::to_string(number)) {}
        Arg(Message message) : value_(std::make_shared<const Message>(std::move(message))) {}
        Arg(MessageId id) : value_(std::make_shared<const Message>(id)) {}

        // The text, or nullptr when the argument is a message.
        const std::string* text() const noexcept { return std::get_if<std::string>(&value_); }
        const Message* message() const noexcept {
            const auto* m = std::get_if<std::shared_ptr<const Message>>(&value_);
            return m ? m->get() : nullptr;
        }

    private:
        std::variant<std::string, std::shared_ptr<const Message>> value_;
    };

    Message(MessageId id) : id_(id) {}
    Message(MessageId id, std::initializer_list<Arg> args) : id_(id), args_(args) {}
    Message(MessageId id, std::vector<Arg> args) : id_(id), args_(std::move(args)) {}

    MessageId id() const noexcept { return id_; }
    const std::vector<Arg>& args() const noexcept { return args_; }
    // The same message with one more argument at the end.
    Message with(Arg arg) const {
        Message m = *this;
        m.args_.push_back(std::move(arg));
        return m;
    }

private:
    MessageId id_;
    std::vector<Arg> args_;
};

// The message in Chinese: its template with {0}, {1}, ... replaced by the
// arguments ("{{" stands for a brace).
std::string render(const Message& message);
// The template itself, and the id's name as the .def file spells it.
std::string_view messageTemplate(MessageId id);
std::string_view messageName(MessageId id);
std::optional<MessageId> messageByName(std::string_view name);

// Figures the way the messages write them: "1,950"; an offset, id or sector
// number as "0x00FC", with at least width digits.
std::string groupedDigits(std::int64_t value);
std::string hexText(std::uint64_t value, int width = 1);

// Why a write failed, for the errors (errno) that say the same whatever was
// written where: a full disk, a quota, a read-only or failing device. Nothing
// for the others, whose meaning the caller knows better from the path.
std::optional<MessageId> DiskErrorReason(int error) noexcept;

}  // namespace zembrix
