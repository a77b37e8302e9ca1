#pragma once
// The command line's own refusal: a bad command, option or argument (exit code 2, then the usage).
#include "messages/error.h"

namespace zembrix::cli {

class UsageError : public UserError {
public:
    using UserError::UserError;
};

}  // namespace zembrix::cli
