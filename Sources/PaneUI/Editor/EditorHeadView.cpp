#include "PaneUI/Editor/EditorHeadView.h"

#include "Commands/Keymap/KeyChord.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/ElidingLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

#include <string>

namespace zorvik::paneui {

namespace {

using commands::EditorReadOnlyReason;

QString headText(const char* german) { return paneUIString(commands::LocalizationValue(german)); }

constexpr int symbolButtonSide = 24;
constexpr int symbolPointSize = 14;

ElidingLabel* makeHeadLabel(Qt::TextElideMode mode, const QFont& font, ThemeRole role, QWidget* parent) {
    auto* label = new ElidingLabel(mode, parent);
    label->setFont(font);
    label->setRole(role);
    return label;
}

QToolButton* makeHeadSymbolButton(const QString& described, const char* identifier, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(symbolButtonSide, symbolButtonSide);
    button->setIconSize(QSize(symbolPointSize, symbolPointSize));
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(described);
    button->setObjectName(QString::fromLatin1(identifier));
    return button;
}

}  // namespace

QString EditorHeadView::shortText(EditorReadOnlyReason reason) {
    switch (reason) {
    case EditorReadOnlyReason::protectedTab:
        return headText("Tab schreibgeschützt");
    case EditorReadOnlyReason::notWritable:
        return headText("keine Schreibrechte");
    case EditorReadOnlyReason::noAtomicRename:
        return headText("Server kann nicht sicher überschreiben");
    case EditorReadOnlyReason::disconnected:
        return headText("getrennt");
    case EditorReadOnlyReason::closing:
        return headText("wird geschlossen");
    }
    return {};
}

QString EditorHeadView::text(EditorReadOnlyReason reason) {
    switch (reason) {
    case EditorReadOnlyReason::protectedTab:
        return headText("Tab ist schreibgeschützt");
    case EditorReadOnlyReason::notWritable:
        return headText("Keine Schreibrechte für diese Datei.");
    case EditorReadOnlyReason::noAtomicRename:
        return headText("Dieser Server kann nicht sicher überschreiben.");
    case EditorReadOnlyReason::disconnected:
        return headText("getrennt");
    case EditorReadOnlyReason::closing:
        return headText("Der Editor wird geschlossen.");
    }
    return {};
}

QString EditorHeadView::encodingName(commands::EditorEncoding encoding) {
    switch (encoding) {
    case commands::EditorEncoding::utf8:
        return headText("UTF-8");
    case commands::EditorEncoding::utf8BOM:
        return headText("UTF-8 mit BOM");
    case commands::EditorEncoding::utf16LE:
        return headText("UTF-16 LE");
    case commands::EditorEncoding::utf16BE:
        return headText("UTF-16 BE");
    }
    return {};
}

QString EditorHeadView::endingName(commands::LineEnding ending) {
    switch (ending) {
    case commands::LineEnding::lf:
        return headText("LF");
    case commands::LineEnding::crlf:
        return headText("CRLF");
    case commands::LineEnding::cr:
        return headText("CR");
    }
    return {};
}

EditorHeadView::EditorHeadView(QWidget* parent) : QWidget(parent) {
    const QFont caption = ZorvikTheme::captionFont();
    nameLabel_ = makeHeadLabel(Qt::ElideMiddle, ZorvikTheme::bodyBoldFont(), ThemeRole::text, this);
    dirtyLabel_ = makeHeadLabel(Qt::ElideNone, caption, ThemeRole::text, this);
    locationLabel_ = makeHeadLabel(Qt::ElideNone, caption, ThemeRole::hidden, this);
    readOnlyLabel_ = makeHeadLabel(Qt::ElideNone, caption, ThemeRole::text, this);
    readOnlyReasonLabel_ = makeHeadLabel(Qt::ElideRight, caption, ThemeRole::hidden, this);
    hintLabel_ = makeHeadLabel(Qt::ElideRight, caption, ThemeRole::hidden, this);
    encodingLabel_ = makeHeadLabel(Qt::ElideNone, caption, ThemeRole::hidden, this);
    endingLabel_ = makeHeadLabel(Qt::ElideNone, caption, ThemeRole::hidden, this);
    mixedLabel_ = makeHeadLabel(Qt::ElideNone, caption, ThemeRole::hidden, this);
    cursorLabel_ = makeHeadLabel(Qt::ElideNone, caption, ThemeRole::hidden, this);
    dirtyLabel_->setText(headText("geändert"));
    readOnlyLabel_->setText(headText("Nur lesen"));
    mixedLabel_->setText(headText("gemischt"));
    nameLabel_->setObjectName(QStringLiteral("editor.head.name"));
    dirtyLabel_->setObjectName(QStringLiteral("editor.head.dirty"));
    locationLabel_->setObjectName(QStringLiteral("editor.head.location"));
    readOnlyLabel_->setObjectName(QStringLiteral("editor.head.readOnly"));
    readOnlyReasonLabel_->setObjectName(QStringLiteral("editor.head.readOnlyReason"));
    hintLabel_->setObjectName(QStringLiteral("editor.head.hint"));
    encodingLabel_->setObjectName(QStringLiteral("editor.head.encoding"));
    endingLabel_->setObjectName(QStringLiteral("editor.head.ending"));
    mixedLabel_->setObjectName(QStringLiteral("editor.head.mixed"));
    cursorLabel_->setObjectName(QStringLiteral("editor.head.cursor"));

    // When the row is too narrow the reason and the notice give way first: they ask for no width
    // of their own and take what the others leave, up to their whole text. Then the name
    // shortens; the marks, the format and the cursor keep their width.
    nameLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    hintLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    readOnlyReasonLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    hintLabel_->setCappedToText(true);
    readOnlyReasonLabel_->setCappedToText(true);

    saveButton_ = new QPushButton(headText("Sichern"), this);
    saveButton_->setFlat(true);
    saveButton_->setFont(ZorvikTheme::smallFont());
    saveButton_->setFocusPolicy(Qt::NoFocus);
    saveButton_->setObjectName(QStringLiteral("editor.head.save"));
    saveButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const commands::KeyChord saveChord(commands::Key::character("s"), {commands::Modifier::command});
    Tooltips::attach(QString::fromStdString(KeyChordGlyphs::hint(headText("Sichern").toStdString(),
                                                                 KeyChordGlyphs::text(saveChord))),
                     saveButton_);

    fullWidthButton_ = makeHeadSymbolButton(headText("Volle Breite"), "editor.head.fullWidth", this);
    Tooltips::attach(headText("Editor auf volle Breite umschalten"), fullWidthButton_);
    closeButton_ = makeHeadSymbolButton(headText("Schließen"), "editor.head.close", this);
    Tooltips::attach(headText("Editor schließen (Esc)"), closeButton_);

    connect(saveButton_, &QPushButton::clicked, this, [this] {
        if (onSave) onSave();
    });
    connect(fullWidthButton_, &QToolButton::clicked, this, [this] {
        if (onToggleFullWidth) onToggleFullWidth();
    });
    connect(closeButton_, &QToolButton::clicked, this, [this] {
        if (onClose) onClose();
    });

    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setSpacing(8);
    row->setContentsMargins(8, 2, 8, 2);
    for (QWidget* item : std::initializer_list<QWidget*>{nameLabel_, dirtyLabel_, locationLabel_, readOnlyLabel_})
        row->addWidget(item, 0, Qt::AlignVCenter);
    // Stretch is shared by weight: the reason takes the free width before the spacer does.
    row->addWidget(readOnlyReasonLabel_, 1000, Qt::AlignVCenter);
    row->addWidget(hintLabel_, 500, Qt::AlignVCenter);
    row->addWidget(spacer, 1);
    for (QWidget* item : std::initializer_list<QWidget*>{encodingLabel_, endingLabel_, mixedLabel_, cursorLabel_,
                                                         saveButton_, fullWidthButton_, closeButton_})
        row->addWidget(item, 0, Qt::AlignVCenter);

    dirtyLabel_->hide();
    readOnlyLabel_->hide();
    readOnlyReasonLabel_->hide();
    hintLabel_->hide();
    mixedLabel_->hide();
    updateSaveButton();
    applyTheme();
}

void EditorHeadView::setFile(const QString& name, const std::optional<QString>& location,
                             const commands::EditorTextFormat& format) {
    nameLabel_->setText(name);
    locationLabel_->setText(location ? *location : headText("lokal"));
    encodingLabel_->setText(encodingName(format.encoding));
    endingLabel_->setText(endingName(format.dominantEnding));
    mixedLabel_->setVisible(format.isMixed);
    for (ElidingLabel* label : {locationLabel_, encodingLabel_, endingLabel_, cursorLabel_}) label->show();
}

void EditorHeadView::setCard(const QString& name, const std::optional<QString>& location, const QString& what) {
    nameLabel_->setText(name);
    locationLabel_->setText(location ? *location : headText("lokal"));
    locationLabel_->setVisible(!name.isEmpty());
    encodingLabel_->setText(what);
    encodingLabel_->setVisible(!what.isEmpty());
    for (ElidingLabel* label : {endingLabel_, mixedLabel_, cursorLabel_}) label->hide();
    setReadOnly(std::nullopt);
    isEditable_ = false;
    setDirty(false);
}

void EditorHeadView::setReadOnly(std::optional<EditorReadOnlyReason> reason) {
    if (reason) {
        const QString sentence = text(*reason);
        readOnlyReasonLabel_->setText(QStringLiteral("\u2013 ") + shortText(*reason));
        for (ElidingLabel* label : {readOnlyLabel_, readOnlyReasonLabel_}) {
            Tooltips::attachInfo(sentence, label);
            label->setAccessibleDescription(sentence);
            label->show();
        }
    } else {
        for (ElidingLabel* label : {readOnlyLabel_, readOnlyReasonLabel_}) {
            Tooltips::detach(label);
            label->setToolTip({});
            label->setAccessibleDescription({});
            label->hide();
        }
    }
    isEditable_ = !reason.has_value();
    updateSaveButton();
}

void EditorHeadView::setDirty(bool dirty) {
    isDirty_ = dirty;
    dirtyLabel_->setVisible(dirty);
    updateSaveButton();
}

void EditorHeadView::setHint(const std::optional<QString>& hint) {
    hintLabel_->setText(hint ? *hint : QString());
    hintLabel_->setVisible(hint.has_value());
}

void EditorHeadView::setCursor(std::int64_t line, std::int64_t column) {
    cursorLabel_->setText(
        paneUIString(commands::LocalizationValue("Z %lld, S %lld", {std::to_string(line), std::to_string(column)})));
}

void EditorHeadView::updateSaveButton() { saveButton_->setEnabled(isEditable_ && isDirty_); }

void EditorHeadView::applyTheme() {
    const QColor ink = ZorvikTheme::text();
    const QSize side(symbolPointSize, symbolPointSize);
    const qreal ratio = devicePixelRatioF();
    fullWidthButton_->setIcon(SymbolImages::tinted("arrow.up.left.and.arrow.down.right", side, ink, ratio));
    closeButton_->setIcon(SymbolImages::tinted("xmark", side, ink, ratio));
    // A disabled save button must read as disabled in every appearance.
    QPalette palette = saveButton_->palette();
    QColor muted = ZorvikTheme::hidden();
    muted.setAlphaF(0.45);
    for (const QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text}) {
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) palette.setColor(group, role, ink);
        palette.setColor(QPalette::Disabled, role, muted);
    }
    saveButton_->setPalette(palette);
}

void EditorHeadView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyTheme();
}

}  // namespace zorvik::paneui
