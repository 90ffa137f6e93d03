#pragma once
// The password field of the PDF password card: shows no typed character, offers no context menu
// (no copying out), and hands Return, Escape, Tab and Shift+Tab to its card. Main thread.

#include "Commands/Keymap/KeyChord.h"

#include <QLineEdit>

#include <functional>

namespace zorvik::paneui {

class PDFPasswordField final : public QLineEdit {
public:
    explicit PDFPasswordField(QWidget* parent = nullptr);
    ~PDFPasswordField() override;

    // Called each time the field has taken the keyboard focus.
    std::function<void()> onBecomeFirstResponder;
    // Return or Enter.
    std::function<void()> onSubmit;
    // Escape, Tab or Shift+Tab as a chord; true when the card took it, else the field's standard
    // behaviour applies.
    std::function<bool(const commands::KeyChord&)> onCommandChord;
    // Whether onCommandChord would take such a chord now; while it would, Escape is kept from
    // the window's shortcuts.
    std::function<bool()> takesCommandChords;

    // Empties the field; its undo history goes with the text.
    void empty();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    bool forwardCommand(const QKeyEvent& event);
};

}  // namespace zorvik::paneui
