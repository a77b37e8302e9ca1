#pragma once
// The command line's own refusal: a bad command, option or argument (exit code 2, one line saying
// what is wrong and where the usage is).
#include "messages/error.h"

namespace zembrix::cli {

class UsageError : public UserError {
public:
    using UserError::UserError;
};

}  // namespace zembrix::cli
