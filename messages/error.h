#pragma once
// The failure every layer raises for the user to read: a catalogue message,
// rendered once when it is raised. A broken invariant of our own is a
// std::logic_error; userMessage() keeps its English detail away from the user.
#include <exception>
#include <stdexcept>
#include <string>

#include "messages/message.h"

namespace zembrix {

class UserError : public std::runtime_error {
public:
    explicit UserError(Message message) : std::runtime_error(render(message)), message_(std::move(message)) {}
    const Message& message() const noexcept { return message_; }

private:
    Message message_;
};

// The text to show for a failure: the message of our own errors, a catalogue
// text for running out of memory and for internal faults.
std::string userMessage(const std::exception& e);

}  // namespace zembrix
