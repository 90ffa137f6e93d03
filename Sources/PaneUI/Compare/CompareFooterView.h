#pragma once
// The footer below a compare list: the buttons that act on the whole comparison, at its trailing
// end. A press reports the button's command; the list enables the buttons.

#include "Commands/CommandID.h"

#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QPushButton;

namespace zorvik::paneui {

class CompareFooterView : public QWidget {
public:
    static constexpr int footerHeight = 32;

    struct Item {
        commands::CommandID command;
        std::string title;
        std::string identifier;
        std::string tip;
        bool isDefault = false;
    };

    explicit CompareFooterView(std::vector<Item> items, QWidget* parent = nullptr);

    std::function<void(const commands::CommandID&)> onPress;

    const std::vector<std::pair<Item, QPushButton*>>& buttons() const { return buttons_; }
    QPushButton* button(const commands::CommandID& command) const;

private:
    void pressed(QPushButton* sender);

    std::vector<std::pair<Item, QPushButton*>> buttons_;
};

}  // namespace zorvik::paneui
