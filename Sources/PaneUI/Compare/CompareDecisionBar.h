#pragma once
// The bar under the previews and the metadata of a compared pair: a note on the left (why the
// decisions are limited), the decision buttons on the right. Built in code only. Main thread.

#include "PaneUI/Compare/CompareViewConfig.h"

#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QHBoxLayout;
class QPushButton;

namespace zorvik::paneui {

class ElidingLabel;

class CompareDecisionBar final : public QWidget {
public:
    explicit CompareDecisionBar(QWidget* parent = nullptr);

    // Replaces the note and the buttons.
    void install(const std::vector<CompareButton>& buttons, const std::string& note);
    // The id of a pressed button.
    std::function<void(const std::string& id)> onChoose;

    const std::vector<std::pair<CompareButton, QPushButton*>>& buttons() const { return buttons_; }
    ElidingLabel* noteLabel() const { return note_; }

private:
    QHBoxLayout* stack_;
    ElidingLabel* note_;
    std::vector<std::pair<CompareButton, QPushButton*>> buttons_;
};

}  // namespace zorvik::paneui
