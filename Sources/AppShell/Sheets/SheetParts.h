#pragma once
// The pieces every sheet is built from: text styles relative to the application font, plain-text
// labels in a theme role's colour, the reading-width label, buttons with a key hint after their
// title, the title block, and the dialog that runs the sheet's cancel on Escape and its proceed
// button on Ctrl+Return. Main thread only.

#include "PaneUI/Themes/ThemeRole.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QBoxLayout;

namespace zorvik::appshell {

class SheetFocusRing;

// Headline bold × 13/12, body × 1, callout and subheadline × 11/12, caption × 10/12.
enum class TextStyle : std::uint8_t { headline, body, callout, subheadline, caption };
QFont sheetFont(TextStyle style);

// A label that shows `text` literally, in the style's font and, when given, the role's colour
// under the system look.
QLabel* sheetLabel(const QString& text, TextStyle style, std::optional<paneui::ThemeRole> role = std::nullopt,
                   bool wraps = false, QWidget* parent = nullptr);
// Gives a label the role's colour under the system look.
void setLabelRole(QLabel& label, paneui::ThemeRole role);
// A horizontal line between the parts of a sheet.
QWidget* sheetDivider(QWidget* parent = nullptr);

// A wrapping label that asks for the smaller of its one-line width and `maxWidth`, never less,
// and for the height its text needs at the width it gets.
class ReadingWidthLabel final : public QLabel {
public:
    static constexpr int defaultMaxWidth = 420;
    explicit ReadingWidthLabel(const QString& text, int maxWidth = defaultMaxWidth, QWidget* parent = nullptr);

    int readingWidth() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int maxWidth_;
};

// The key a sheet button answers to, and the hint shown after its title.
enum class SheetKey : std::uint8_t { none, defaultAction, proceed };
// "Eingabe" and "Strg+Eingabe" (the key texts of the key map); empty for none.
QString keyHint(SheetKey key);

// A push button whose title is followed, 6 px apart, by a key hint in the colour of the role
// `hidden`. The accessible name is the title alone. Destructive buttons draw their title in red.
// Return belongs to the dialog's default button only: no sheet button takes it on focus.
class SheetButton final : public QPushButton {
public:
    SheetButton(const QString& title, const QString& hint = {}, bool destructive = false, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    void setTitle(const QString& title);
    const QString& hint() const { return hint_; }
    bool isDestructive() const { return destructive_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Return and Enter go on to the sheet, whichever button has the focus.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString title_;
    QString hint_;
    bool destructive_;
};

// The title block: a tinted symbol before the title, a sentence in the colour `hidden` below.
class SheetTitleView final : public QWidget {
public:
    struct Content {
        const char* symbol = "";
        paneui::ThemeRole tint = paneui::ThemeRole::accent;
        QString title;
        QString sentence;
        bool padded = false;
        std::optional<QString> symbolLabel;  // none: the symbol is decoration
    };
    explicit SheetTitleView(const Content& content, QWidget* parent = nullptr);

    QLabel* symbolLabel() const { return symbol_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* sentenceLabel() const { return sentence_; }
    // Replaces the symbol and its tint.
    void setSymbol(const char* symbol, paneui::ThemeRole tint);

private:
    QLabel* symbol_;
    QLabel* title_;
    QLabel* sentence_;
};

// A sheet: window-modal, centred on its parent. Escape and closing the window run the cancel
// action and leave closing to whoever shows the sheet; Ctrl+Return clicks the proceed button
// while it is enabled.
class SheetDialog : public QDialog {
public:
    explicit SheetDialog(QWidget* parent);

    void setCancelAction(std::function<void()> action) { cancel_ = std::move(action); }
    void setProceedButton(QPushButton* button) { proceed_ = button; }
    // Makes `button` the one Return presses; every other button of the sheet takes no Return.
    void setDefaultButton(QPushButton* button);

    void reject() override;

    // The ring around the control that has the keyboard focus.
    SheetFocusRing* focusRing() const { return focusRing_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> cancel_;
    QPushButton* proceed_ = nullptr;
    SheetFocusRing* focusRing_ = nullptr;
};

// The heading (headline) and, when `message` is not empty, the message (body) of a question, both
// at reading width, added to `column`; the message label is null without a message.
std::pair<QLabel*, QLabel*> addQuestionTexts(QBoxLayout& column, const QString& title, const QString& message,
                                             QWidget* parent);

// A row of buttons: `leading` at the left edge, a stretch, then `trailing`.
QBoxLayout* buttonRow(const std::vector<QPushButton*>& leading, const std::vector<QPushButton*>& trailing);

}  // namespace zorvik::appshell
