#include "AppShell/Sheets/SheetParts.h"

#include "AppShell/Sheets/SheetFocusRing.h"

#include "Commands/Keymap/KeyChord.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/SystemLook.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace zorvik::appshell {

using paneui::ThemeRole;
namespace SystemLook = paneui::ZorvikTheme::SystemLook;

namespace {
constexpr int hintGap = 6;
constexpr int symbolSide = 18;
constexpr int titleBlockPadding = 16;

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

QFont sheetFont(TextStyle style) {
    QFont font = QApplication::font();
    const double base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    switch (style) {
    case TextStyle::headline:
        font.setPointSizeF(base * 13 / 12);
        font.setBold(true);
        break;
    case TextStyle::body: break;
    case TextStyle::callout:
    case TextStyle::subheadline: font.setPointSizeF(base * 11 / 12); break;
    case TextStyle::caption: font.setPointSizeF(base * 10 / 12); break;
    }
    return font;
}

void setLabelRole(QLabel& label, ThemeRole role) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, SystemLook::color(role));
    label.setPalette(palette);
}

QLabel* sheetLabel(const QString& text, TextStyle style, std::optional<ThemeRole> role, bool wraps, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(sheetFont(style));
    label->setWordWrap(wraps);
    if (role) setLabelRole(*label, *role);
    return label;
}

QWidget* sheetDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

ReadingWidthLabel::ReadingWidthLabel(const QString& text, int maxWidth, QWidget* parent)
    : QLabel(parent), maxWidth_(maxWidth) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setTextFormat(Qt::PlainText);
    setText(text);
    setWordWrap(true);  // also makes the height follow the width
}

int ReadingWidthLabel::readingWidth() const {
    const QMargins m = contentsMargins();
    const int ideal = fontMetrics().boundingRect(QRect(0, 0, INT_MAX / 2, INT_MAX / 2), Qt::TextExpandTabs, text()).width();
    return std::min(maxWidth_, ideal + 1) + m.left() + m.right() + 2 * margin();
}

QSize ReadingWidthLabel::sizeHint() const {
    const int width = readingWidth();
    return {width, heightForWidth(width)};
}

QSize ReadingWidthLabel::minimumSizeHint() const { return sizeHint(); }

QString keyHint(SheetKey key) {
    using commands::Key;
    using commands::KeyChord;
    using commands::KeyKind;
    switch (key) {
    case SheetKey::none: return {};
    case SheetKey::defaultAction: return fromUtf8(paneui::KeyChordGlyphs::text(KeyChord(Key::named(KeyKind::return_))));
    case SheetKey::proceed:
        return fromUtf8(paneui::KeyChordGlyphs::text(
            KeyChord(Key::named(KeyKind::return_), commands::ModifierSet{commands::Modifier::command})));
    }
    return {};
}

SheetButton::SheetButton(const QString& title, const QString& hint, bool destructive, QWidget* parent)
    : QPushButton(parent), hint_(hint), destructive_(destructive) {
    setTitle(title);
    setAutoDefault(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SheetButton::setTitle(const QString& title) {
    title_ = title;
    QString literal = title;
    setText(literal.replace(QLatin1Char('&'), QStringLiteral("&&")));
    setAccessibleName(title);
    updateGeometry();
    update();
}

QSize SheetButton::sizeHint() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    const QFontMetrics metrics = fontMetrics();
    int width = metrics.horizontalAdvance(title_);
    if (!hint_.isEmpty()) width += hintGap + metrics.horizontalAdvance(hint_);
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(width, metrics.height()), this);
}

void SheetButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);

    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const QFontMetrics metrics = fontMetrics();
    const int titleWidth = metrics.horizontalAdvance(title_);
    const int width = titleWidth + (hint_.isEmpty() ? 0 : hintGap + metrics.horizontalAdvance(hint_));
    int x = contents.x() + std::max(0, (contents.width() - width) / 2);
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    QColor titleColor = palette().color(group, QPalette::ButtonText);
    if (destructive_ && isEnabled()) {
        titleColor = SystemLook::hue(SystemLook::Hue::red, SystemLook::isDarkPalette(palette()));
    }
    painter.setPen(titleColor);
    painter.drawText(QRect(x, contents.y(), titleWidth, contents.height()), Qt::AlignVCenter | Qt::AlignLeft, title_);
    if (!hint_.isEmpty()) {
        x += titleWidth + hintGap;
        painter.setPen(SystemLook::color(ThemeRole::hidden));
        painter.drawText(QRect(x, contents.y(), contents.right() - x + 1, contents.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, hint_);
    }
}

void SheetButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    QPushButton::keyPressEvent(event);
}

SheetTitleView::SheetTitleView(const Content& content, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(4);
    const int pad = content.padded ? titleBlockPadding : 0;
    column->setContentsMargins(pad, pad, pad, pad);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    symbol_ = new QLabel(this);
    symbol_->setFixedSize(symbolSide, symbolSide);
    setSymbol(content.symbol, content.tint);
    if (content.symbolLabel) {
        symbol_->setAccessibleName(*content.symbolLabel);
    } else {
        symbol_->setAccessibleName(QString());
        symbol_->setAccessibleDescription(QString());
    }
    title_ = sheetLabel(content.title, TextStyle::headline, std::nullopt, true, this);
    row->addWidget(symbol_, 0, Qt::AlignTop);
    row->addWidget(title_, 1);
    column->addLayout(row);

    sentence_ = sheetLabel(content.sentence, TextStyle::subheadline, ThemeRole::hidden, true, this);
    column->addWidget(sentence_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // A screen reader names the sheet after its title, so that one sheet is told from another.
    if (auto* dialog = qobject_cast<QDialog*>(parent)) {
        if (dialog->accessibleName().isEmpty()) dialog->setAccessibleName(content.title);
        if (dialog->accessibleDescription().isEmpty()) dialog->setAccessibleDescription(content.sentence);
    }
}

void SheetTitleView::setSymbol(const char* symbol, ThemeRole tint) {
    symbol_->setPixmap(paneui::SymbolImages::tinted(symbol, QSize(symbolSide, symbolSide), SystemLook::color(tint),
                                                    devicePixelRatioF()));
    symbol_->setObjectName(QString::fromUtf8(symbol));
}

SheetDialog::SheetDialog(QWidget* parent) : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setSizeGripEnabled(false);
    focusRing_ = new SheetFocusRing(*this);
}

void SheetDialog::setDefaultButton(QPushButton* button) {
    for (QPushButton* other : findChildren<QPushButton*>()) {
        other->setAutoDefault(false);
        other->setDefault(false);
    }
    if (button) button->setDefault(true);
}

void SheetDialog::reject() {
    if (cancel_) cancel_();
}

void SheetDialog::keyPressEvent(QKeyEvent* event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (isReturn && modifiers == Qt::ControlModifier) {
        if (proceed_ && proceed_->isEnabled() && proceed_->isVisible()) proceed_->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

std::pair<QLabel*, QLabel*> addQuestionTexts(QBoxLayout& column, const QString& title, const QString& message,
                                             QWidget* parent) {
    auto* heading = new ReadingWidthLabel(title, ReadingWidthLabel::defaultMaxWidth, parent);
    heading->setFont(sheetFont(TextStyle::headline));
    column.addWidget(heading);
    QLabel* body = nullptr;
    if (!message.isEmpty()) {
        body = new ReadingWidthLabel(message, ReadingWidthLabel::defaultMaxWidth, parent);
        body->setFont(sheetFont(TextStyle::body));
        column.addWidget(body);
    }
    return {heading, body};
}

QBoxLayout* buttonRow(const std::vector<QPushButton*>& leading, const std::vector<QPushButton*>& trailing) {
    auto* row = new QHBoxLayout;
    for (QPushButton* button : leading) row->addWidget(button, 0, Qt::AlignVCenter);
    row->addStretch(1);
    for (QPushButton* button : trailing) row->addWidget(button, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace zorvik::appshell
