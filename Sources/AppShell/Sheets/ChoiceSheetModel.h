#pragma once
// A question with any number of answers, each a button, answered once with the chosen button's
// identifier or, on cancel, the request's cancel identifier. Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zorvik::appshell {

struct ChoiceButton {
    enum class Key : std::uint8_t { none, defaultAction, proceed };

    std::string id;  // the answer; also ends the button's accessible identifier
    std::string title;
    bool isDestructive = false;  // stands in the left group
    Key key = Key::none;

    bool operator==(const ChoiceButton&) const = default;
};

struct ChoiceRequest {
    std::string title;
    std::string message;  // may be empty
    std::vector<ChoiceButton> buttons;
    std::string cancelID;  // need not be a button's id

    bool operator==(const ChoiceRequest&) const = default;
};

class ChoiceSheetModel {
public:
    explicit ChoiceSheetModel(ChoiceRequest request)
        : title(std::move(request.title)),
          message(std::move(request.message)),
          buttons(std::move(request.buttons)),
          cancelID(std::move(request.cancelID)) {}

    const std::string title;
    const std::string message;
    const std::vector<ChoiceButton> buttons;
    const std::string cancelID;
    std::function<void(const std::string&)> onFinish;

    void pick(const std::string& id);
    void cancel();
};

}  // namespace zorvik::appshell
