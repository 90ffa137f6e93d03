#include "PaneUI/Prompters/PromptParts.h"

#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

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

std::pair<QPushButton*, QPushButton*> promptButtons(QDialog& sheet, const QString& proceedTitle,
                                                    const QString& proceedName) {
    auto* cancel = new QPushButton(paneUIString("Abbrechen"), &sheet);
    cancel->setObjectName(sheet.objectName() + QStringLiteral(".cancel"));
    cancel->setAutoDefault(false);
    auto* proceed = new QPushButton(proceedTitle, &sheet);
    proceed->setObjectName(sheet.objectName() + QLatin1Char('.') + proceedName);
    proceed->setDefault(true);
    return {cancel, proceed};
}

QVBoxLayout* promptColumn(QDialog& sheet, const std::vector<QWidget*>& rows) {
    auto* column = new QVBoxLayout(&sheet);
    column->setSpacing(10);
    column->setContentsMargins(20, 20, 20, 20);
    for (QWidget* row : rows) column->addWidget(row);
    return column;
}

void addPromptButtons(QVBoxLayout& column, QPushButton* cancel, QPushButton* proceed) {
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(cancel);
    buttons->addWidget(proceed);
    buttons->addStretch(1);
    column.addLayout(buttons);
}

void fitPromptHeight(QDialog& sheet) {
    QLayout* rows = sheet.layout();
    if (!rows) return;
    rows->activate();
    const int height = rows->hasHeightForWidth() ? rows->totalHeightForWidth(sheet.width())
                                                 : rows->totalSizeHint().height();
    sheet.setFixedHeight(height);
}

void openPrompt(QDialog& sheet) {
    sheet.setWindowModality(Qt::WindowModal);
    sheet.open();
}

std::function<void(bool)> promptCloser(QDialog& sheet) {
    QPointer<QDialog> shown(&sheet);
    return [shown](bool accepted) {
        if (!shown) return;
        shown->done(accepted ? QDialog::Accepted : QDialog::Rejected);
        shown->deleteLater();
    };
}

void wipeBytes(QByteArray& bytes) {
    if (!bytes.isEmpty()) std::memset(bytes.data(), 0, static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

}  // namespace zorvik::paneui
