#pragma once
// The pieces of the window's own prompts (archive password, save as ZIP): plain-text labels in a
// theme role's colour that follow theme changes, and password fields whose text can be neither
// copied nor dragged and is dropped with its undo history when the field is emptied.

#include "PaneUI/Themes/ThemeRole.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace zorvik::paneui {

class PromptLabel final : public QLabel {
public:
    // `points` is the size at a 12-point body font; the application font scales it.
    PromptLabel(const QString& text, double points, bool bold, std::optional<ThemeRole> role, bool wraps,
                QWidget* parent);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyRole();
    std::optional<ThemeRole> role_;
};

class PasswordField final : public QLineEdit {
public:
    PasswordField(const QString& placeholder, QWidget* parent);
    // Empties the field, its undo history included.
    void wipe() { setText(QString()); }
    // The text as UTF-8; the field is left as it was.
    QByteArray utf8() const { return text().toUtf8(); }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// Overwrites the bytes before the array goes away.
void wipeBytes(QByteArray& bytes);

// "Abbrechen" (no Return of its own) and the proceeding button (Return), named after the sheet:
// "<sheet>.cancel" and "<sheet>.<proceedName>".
std::pair<QPushButton*, QPushButton*> promptButtons(QDialog& sheet, const QString& proceedTitle,
                                                    const QString& proceedName);
// The prompt's rows: 10 px apart, 20 px inside its edges; the buttons last, 8 px apart at the
// leading edge.
QVBoxLayout* promptColumn(QDialog& sheet, const std::vector<QWidget*>& rows);
void addPromptButtons(QVBoxLayout& column, QPushButton* cancel, QPushButton* proceed);

// Gives the prompt, at its fixed width, the height its rows need (wrapped lines included).
void fitPromptHeight(QDialog& sheet);

// Opens the prompt window-modal; `closer` then ends it and lets it go.
void openPrompt(QDialog& sheet);
std::function<void(bool)> promptCloser(QDialog& sheet);

}  // namespace zorvik::paneui
