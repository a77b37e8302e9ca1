#pragma once
// The arrangement's refusal: what the sheet, the tables or the plan break that
// the stages rely on, in the words shown to the user.
#include "messages/error.h"

namespace zembrix {

class ArrangeError : public UserError {
public:
    using UserError::UserError;
};

}  // namespace zembrix
