#include "PaneUI/Prompters/PromptParts.h"

#include "PaneUI/Themes/ZorvikTheme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>

#include <cstring>

namespace zorvik::paneui {

PromptLabel::PromptLabel(const QString& text, double points, bool bold, std::optional<ThemeRole> role, bool wraps,
                         QWidget* parent)
    : QLabel(parent), role_(role) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setWordWrap(wraps);
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * points / 12.0);
    font.setBold(bold);
    setFont(font);
    applyRole();
}

void PromptLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::StyleChange) applyRole();
}

void PromptLabel::applyRole() {
    if (!role_) return;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, ZorvikTheme::color(*role_));
    setPalette(colours);
}

PasswordField::PasswordField(const QString& placeholder, QWidget* parent) : QLineEdit(parent) {
    setEchoMode(QLineEdit::Password);
    setDragEnabled(false);
    setAcceptDrops(false);
    setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    setPlaceholderText(placeholder);
    setAccessibleName(placeholder);
}

void PasswordField::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

void wipeBytes(QByteArray& bytes) {
    if (!bytes.isEmpty()) std::memset(bytes.data(), 0, static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

}  // namespace zorvik::paneui
