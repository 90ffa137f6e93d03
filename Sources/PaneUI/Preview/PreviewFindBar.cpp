#include "PaneUI/Preview/PreviewFindBar.h"

#include "PaneUI/Editor/EditorFindBar.h"
#include "PaneUI/Editor/FindOptionsControls.h"

#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

namespace zorvik::paneui {

PreviewFindBar::PreviewFindBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("zorv.preview.find"));
    setAutoFillBackground(true);
    setFont(ZorvikTheme::bodyFont());
    const QString find = paneUIString(commands::LocalizationValue("Suchen"));
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("zorv.preview.find.search"));
    search_->setPlaceholderText(find);
    search_->setAccessibleName(find);
    search_->setClearButtonEnabled(true);
    search_->installEventFilter(this);
    previous_ = new QToolButton(this);
    previous_->setObjectName(QStringLiteral("zorv.preview.find.previous"));
    previous_->setAccessibleName(paneUIString(commands::LocalizationValue("Vorheriger Treffer")));
    previous_->setAutoRaise(true);
    previous_->setFocusPolicy(Qt::TabFocus);
    next_ = new QToolButton(this);
    next_->setObjectName(QStringLiteral("zorv.preview.find.next"));
    next_->setAccessibleName(paneUIString(commands::LocalizationValue("Nächster Treffer")));
    next_->setAutoRaise(true);
    next_->setFocusPolicy(Qt::TabFocus);
    options_ = new FindOptionsControls(QStringLiteral("zorv.preview.find"), this);
    options_->onChange = [this](const FindOptions& options) {
        if (onOptionsChanged) onOptionsChanged(options);
    };

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(4);
    row->addWidget(search_, 1);
    row->addWidget(options_);
    row->addWidget(previous_);
    row->addWidget(next_);

    connect(search_, &QLineEdit::textEdited, this, [this](const QString& s) {
        if (onSearchEdited) onSearchEdited(s);
    });
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        if (onNext) onNext();
    });
    connect(next_, &QToolButton::clicked, this, [this] {
        if (onNext) onNext();
    });
    connect(previous_, &QToolButton::clicked, this, [this] {
        if (onPrevious) onPrevious();
    });
    applyTheme();
    hide();
}

QString PreviewFindBar::searchText() const { return search_->text(); }
void PreviewFindBar::setSearchText(const QString& text) { search_->setText(text); }
FindOptions PreviewFindBar::options() const { return options_->options(); }
void PreviewFindBar::setMatchCount(std::optional<std::int64_t> count) { options_->setMatchCount(count); }

bool PreviewFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool plain = key->modifiers() == Qt::NoModifier;
        const bool shiftOnly = key->modifiers() == Qt::ShiftModifier;
        // Escape belongs to the field, not to a window shortcut; Shift+Return goes back.
        if ((key->key() == Qt::Key_Escape && plain) ||
            ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && shiftOnly)) {
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                if (key->key() == Qt::Key_Escape) {
                    if (onEscape) onEscape();
                } else if (onPrevious) {
                    onPrevious();
                }
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PreviewFindBar::applyTheme() { applyFindBarColours(*this, *previous_, *next_); }

void PreviewFindBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange) applyTheme();
}

}  // namespace zorvik::paneui
