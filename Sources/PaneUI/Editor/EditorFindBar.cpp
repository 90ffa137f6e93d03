#include "PaneUI/Editor/EditorFindBar.h"

#include "PaneUI/Editor/FindOptionsControls.h"

#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QApplication>
#include <QEvent>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zorvik::paneui {

namespace {
QString text(const char* german) { return paneUIString(commands::LocalizationValue(german)); }

void call(const std::function<void()>& f) {
    if (f) f();
}
}  // namespace

EditorFindBar::EditorFindBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("editor.find"));
    setAutoFillBackground(true);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("editor.find.search"));
    search_->setPlaceholderText(text("Suchen"));
    search_->setAccessibleName(text("Suchen"));
    search_->setClearButtonEnabled(true);
    previous_ = new QToolButton(this);
    previous_->setObjectName(QStringLiteral("editor.find.previous"));
    previous_->setAutoRaise(true);
    next_ = new QToolButton(this);
    next_->setObjectName(QStringLiteral("editor.find.next"));
    next_->setAutoRaise(true);
    done_ = new QPushButton(text("Fertig"), this);
    done_->setObjectName(QStringLiteral("editor.find.done"));
    replace_ = new QLineEdit(this);
    replace_->setObjectName(QStringLiteral("editor.find.replace"));
    replace_->setPlaceholderText(text("Ersetzen"));
    replace_->setAccessibleName(text("Ersetzen"));
    replaceOne_ = new QPushButton(text("Ersetzen"), this);
    replaceOne_->setObjectName(QStringLiteral("editor.find.replaceOne"));
    replaceAll_ = new QPushButton(text("Alle ersetzen"), this);
    replaceAll_->setObjectName(QStringLiteral("editor.find.replaceAll"));
    options_ = new FindOptionsControls(QStringLiteral("editor.find"), this);
    options_->onChange = [this](const FindOptions& options) {
        if (onOptionsChanged) onOptionsChanged(options);
    };
    for (QWidget* w : {static_cast<QWidget*>(previous_), static_cast<QWidget*>(next_),
                       static_cast<QWidget*>(done_), static_cast<QWidget*>(replaceOne_),
                       static_cast<QWidget*>(replaceAll_), static_cast<QWidget*>(options_->caseBox()),
                       static_cast<QWidget*>(options_->modeBox())}) {
        w->setFocusPolicy(Qt::TabFocus);
        // Text typed while a button has the keyboard goes into the search field.
        w->installEventFilter(this);
    }
    // Tab goes from field to field first, then over the buttons.
    setTabOrder(search_, replace_);
    setTabOrder(replace_, options_->caseBox());
    setTabOrder(options_->caseBox(), options_->modeBox());
    setTabOrder(options_->modeBox(), previous_);
    setTabOrder(previous_, next_);
    setTabOrder(next_, done_);
    setTabOrder(done_, replaceOne_);
    setTabOrder(replaceOne_, replaceAll_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(4);
    auto* findRow = new QHBoxLayout;
    findRow->setSpacing(4);
    findRow->addWidget(search_, 1);
    findRow->addWidget(options_);
    findRow->addWidget(previous_);
    findRow->addWidget(next_);
    findRow->addWidget(done_);
    column->addLayout(findRow);
    replaceRow_ = new QWidget(this);
    auto* replaceRow = new QHBoxLayout(replaceRow_);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    replaceRow->setSpacing(4);
    replaceRow->addWidget(replace_, 1);
    replaceRow->addWidget(replaceOne_);
    replaceRow->addWidget(replaceAll_);
    column->addWidget(replaceRow_);
    replaceRow_->hide();

    connect(search_, &QLineEdit::textEdited, this, [this](const QString& s) {
        if (onSearchEdited) onSearchEdited(s);
    });
    connect(search_, &QLineEdit::returnPressed, this, [this] { call(onNext); });
    connect(replace_, &QLineEdit::returnPressed, this, [this] { call(onReplace); });
    connect(next_, &QToolButton::clicked, this, [this] { call(onNext); });
    connect(previous_, &QToolButton::clicked, this, [this] { call(onPrevious); });
    connect(done_, &QPushButton::clicked, this, [this] { call(onDone); });
    connect(replaceOne_, &QPushButton::clicked, this, [this] { call(onReplace); });
    connect(replaceAll_, &QPushButton::clicked, this, [this] { call(onReplaceAll); });
    applyTheme();
    hide();
}

void applyFindBarColours(QWidget& bar, QAbstractButton& previous, QAbstractButton& next) {
    QPalette p = bar.palette();
    p.setColor(QPalette::Window, ZorvikTheme::color(ThemeRole::chromeBackground));
    p.setColor(QPalette::WindowText, ZorvikTheme::color(ThemeRole::text));
    p.setColor(QPalette::Base, ZorvikTheme::color(ThemeRole::pathFieldBackground));
    p.setColor(QPalette::Text, ZorvikTheme::color(ThemeRole::text));
    p.setColor(QPalette::Button, ZorvikTheme::color(ThemeRole::pathFieldBackground));
    p.setColor(QPalette::ButtonText, ZorvikTheme::color(ThemeRole::text));
    p.setColor(QPalette::PlaceholderText, ZorvikTheme::color(ThemeRole::hidden));
    ZorvikTheme::applyTextSelection(p);
    bar.setPalette(p);
    const QSize side(14, 14);
    const QColor ink = ZorvikTheme::color(ThemeRole::headButtonSymbol);
    previous.setIcon(QIcon(SymbolImages::tinted("chevron.up", side, ink, bar.devicePixelRatioF())));
    next.setIcon(QIcon(SymbolImages::tinted("chevron.down", side, ink, bar.devicePixelRatioF())));
}

void EditorFindBar::applyTheme() { applyFindBarColours(*this, *previous_, *next_); }

void EditorFindBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The appearance changed: the theme's colours again (not on our own palette change).
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange) applyTheme();
}

bool EditorFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool typed = !key->text().isEmpty() && key->text().at(0).isPrint() && key->key() != Qt::Key_Space &&
                       !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!typed) return QWidget::eventFilter(watched, event);
    search_->setFocus(Qt::TabFocusReason);
    search_->end(false);
    QKeyEvent forwarded(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                        static_cast<ushort>(key->count()));
    QApplication::sendEvent(search_, &forwarded);
    return true;
}

void EditorFindBar::showInterface(bool withReplace) {
    showsReplace_ = withReplace;
    replaceRow_->setVisible(withReplace);
    show();
    adjustSize();
}

QString EditorFindBar::searchText() const { return search_->text(); }
void EditorFindBar::setSearchText(const QString& text) { search_->setText(text); }
QString EditorFindBar::replaceText() const { return replace_->text(); }
void EditorFindBar::setMatchCount(std::optional<std::int64_t> count) { options_->setMatchCount(count); }

}  // namespace zorvik::paneui
