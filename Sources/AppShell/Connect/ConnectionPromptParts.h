#pragma once
// The controls the connection panels are built from: plain-text labels, push buttons that act on
// the panel they stand in, secret fields without copy or drag, and checkboxes; each found by its
// identifier (object name and accessible name). Main thread only.

#include "PaneUI/Themes/ThemeRole.h"

#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace zorvik::appshell {

class ConnectionPromptPanel;

// A push button that leaves Return to the panel: only the panel's keys press buttons, so a focused
// button never answers Return or Ctrl+Return in place of the one the keys belong to.
class PromptButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

namespace ConnectionPromptParts {

struct Style {
    bool wraps = false;
    bool mono = false;
    bool selectable = false;
    std::optional<paneui::ThemeRole> role = std::nullopt;
    QString identifier = {};
};

QLabel* label(const QString& text, const Style& style);
// Draws the label's text in the role's colour under the system look.
void setRole(QLabel& label, paneui::ThemeRole role);
// `onPress` runs with the panel the button stands in, when it stands in one.
QPushButton* button(const QString& title, const QString& identifier, std::function<void(ConnectionPromptPanel&)> onPress);
QLineEdit* secretField(const QString& identifier);
QCheckBox* checkbox(const QString& title, const QString& identifier, bool on);

}  // namespace ConnectionPromptParts

}  // namespace zorvik::appshell
