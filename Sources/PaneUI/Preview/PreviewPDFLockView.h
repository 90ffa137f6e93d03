#pragma once
// The card the preview shows in place of a PDF protected by a password. In `prompt` it asks for
// the password and hands it to the host once, keeping it nowhere; in `tooLarge` and `external` it
// says that the document is locked and that Return opens it outside the preview. A lock symbol, a
// bold title, a message, the field with "Entsperren" beside it and, after a wrong password, a
// warning line, centred in the card. Built in code only. Main thread.

#include "FileKitCore/Concurrency/Observable.h"
#include "PaneUI/Keys/KeyChordForwardingView.h"

#include <QRgb>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QString;

namespace zorvik::paneui {

class PDFPasswordField;

class PreviewPDFLockView final : public KeyChordForwardingView {
public:
    enum class Mode : std::uint8_t { prompt, tooLarge, external };
    static constexpr int symbolSize = 28;
    static constexpr int maxTextWidth = 340;
    static constexpr int fieldWidth = 200;

    PreviewPDFLockView(QWidget* parent = nullptr);
    ~PreviewPDFLockView() override;

    Mode mode() const { return mode_; }
    // Sets the mode and its texts, empties the field and hides the status.
    void configure(Mode mode);
    // Hands the field's text to onSubmit once and empties the field; on a refusal shows the
    // status and puts the focus back into the field. True when the password was taken. Does
    // nothing outside `prompt`.
    bool submit();

    // Answers whether the password unlocked the document. The text is the user's secret: use it
    // once, log it nowhere; the card overwrites its own copy as soon as the call returns.
    std::function<bool(const QString& password)> onSubmit;

    // The width the texts wrap within on a card `cardWidth` wide.
    static int textWidth(int cardWidth);

    QLabel* symbolView() const { return symbol_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* statusLabel() const { return status_; }
    PDFPasswordField* field() const { return field_; }
    QPushButton* unlockButton() const { return unlock_; }
    QWidget* entry() const { return entry_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColours();
    void applyTextWidth();

    Mode mode_ = Mode::prompt;
    QLabel* symbol_;
    QLabel* title_;
    QLabel* message_;
    QLabel* status_;
    PDFPasswordField* field_;
    QPushButton* unlock_;
    QWidget* entry_;
    QWidget* stack_;
    std::optional<QRgb> symbolTint_;
    filekitcore::Subscription systemColorsObserver_;
};

}  // namespace zorvik::paneui
