#pragma once
// The popover that explains the placeholders: a header, one row per legend entry (token, what it
// stands for, an example) that inserts its token when clicked anywhere, and a footer with a hint
// and a way into the help. A popup frame of 480 × 420 that never closes itself: the head closes
// it before it inserts or opens the help. Main thread only.

#include "AppShell/BatchRename/PatternLegend.h"

#include <QFrame>

#include <functional>
#include <string>
#include <vector>

class QPushButton;
class QScrollArea;

namespace zorvik::appshell {

class PatternLegendPopover final : public QFrame {
public:
    static constexpr int width = 480;
    static constexpr int height = 420;
    static constexpr int tokenColumn = 56;
    static constexpr int exampleColumn = 150;

    PatternLegendPopover(std::vector<PatternLegend::Entry> entries, std::function<void(const std::string&)> insert,
                         std::function<void()> openHelp, QWidget* parent = nullptr);

    // Shows the popover below `anchor`, centred on it and kept on its screen.
    void popUpBelow(const QWidget& anchor);

    // For tests: the rows in order, the list and the help button.
    const std::vector<QWidget*>& rows() const { return rows_; }
    QScrollArea* list() const { return list_; }
    QPushButton* helpButton() const { return help_; }

private:
    std::vector<QWidget*> rows_;
    QScrollArea* list_ = nullptr;
    QPushButton* help_ = nullptr;
};

}  // namespace zorvik::appshell
