#pragma once
// One yes/no question: a title, an optional message, a proceed and a cancel button. Answers
// once through `onFinish`: true to proceed, false to cancel. Main thread only.

#include "Commands/DialogRequests.h"

#include <functional>
#include <optional>
#include <string>

namespace zorvik::appshell {

class ConfirmSheetModel {
public:
    explicit ConfirmSheetModel(const commands::ConfirmRequest& request);

    const std::string title;
    const std::string message;  // empty: no message
    const bool destructive;
    const std::optional<std::string> proceedTitle;  // none: "Fortfahren"
    const bool showsCancelKey;
    std::function<void(bool)> onFinish;

    void proceed();
    void cancel();
};

}  // namespace zorvik::appshell
