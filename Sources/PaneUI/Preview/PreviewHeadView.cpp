#include "PaneUI/Preview/PreviewHeadView.h"

#include "Commands/CommandID.h"
#include "Commands/Keymap/Keymap.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/ElidingLabel.h"
#include "PaneUI/Widgets/FirstShow.h"
#include "PaneUI/Widgets/SegmentedControl.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace zorvik::paneui {

namespace {

constexpr int headSymbolSize = 14;
// How much of the name and of the link target stays when the line is too narrow for both.
constexpr int headNameFloor = 160;
constexpr int headLinkFloor = 80;

std::string headChordText(const commands::CommandID& command, const commands::Keymap& keymap) {
    auto chord = KeyChordGlyphs::preferredChord(command, keymap);
    if (!chord) chord = KeyChordGlyphs::preferredChord(command, commands::Keymap::builtInPreset());
    return chord ? KeyChordGlyphs::text(*chord) : std::string();
}

}  // namespace

PreviewHeadView::PreviewHeadView(QWidget* parent) : QWidget(parent) {
    symbol_ = new QLabel(this);
    symbol_->setAccessibleName(paneUIString("Vorschau"));
    symbol_->setAccessibleDescription(paneUIString("Vorschau"));
    symbol_->setFixedSize(headSymbolSize, headSymbolSize);

    nameLabel_ = new ElidingLabel(Qt::ElideMiddle, this);
    nameLabel_->setFont(ZorvikTheme::bodyBoldFont());
    nameLabel_->setRole(ThemeRole::text);
    nameLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    typeLabel_ = new ElidingLabel(Qt::ElideNone, this);
    sizeLabel_ = new ElidingLabel(Qt::ElideNone, this);
    for (ElidingLabel* label : {typeLabel_, sizeLabel_}) {
        label->setFont(ZorvikTheme::captionFont());
        label->setRole(ThemeRole::hidden);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Set in the monospace font once it has a target to show (see apply).
    linkLabel_ = new ElidingLabel(Qt::ElideMiddle, this);
    linkLabel_->setRole(ThemeRole::hidden);
    linkLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    linkLabel_->hide();

    segmented_ = new SegmentedControl(2, this);
    segmented_->setLabel(0, paneUIString("Text"));
    segmented_->setLabel(1, paneUIString("Hex"));
    segmented_->onSelect = [this](int) { selectRepresentation(); };
    // The switch is never squeezed.
    segmented_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(8);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    // The name gives way first, then the link target; type and size never do.
    row->addWidget(nameLabel_, 0, Qt::AlignVCenter);
    row->addWidget(typeLabel_, 0, Qt::AlignVCenter);
    row->addWidget(sizeLabel_, 0, Qt::AlignVCenter);
    row->addWidget(linkLabel_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(segmented_, 0, Qt::AlignVCenter);

    setKeymap(commands::Keymap::builtInPreset());
    // A pane's head stays hidden until its first preview, and the symbol's drawing is among the
    // slowest work of the window's start: it waits for the head's first show.
    onFirstShow(*this, [this] {
        symbolTinted_ = true;
        tintSymbol();
    });
}

QSize PreviewHeadView::minimumSizeHint() const {
    // The line keeps its height while the switch is hidden (a folder, no preview); measured when
    // a layout asks, which it does for a shown head only.
    QSize size = QWidget::minimumSizeHint();
    size.setHeight(std::max(size.height(), segmented_->sizeHint().height() + 4));
    return size;
}

void PreviewHeadView::apply(const PreviewHeadModel& m) {
    nameLabel_->setText(QString::fromStdString(m.name));
    typeLabel_->setText(QString::fromStdString(m.typeText));
    sizeLabel_->setText(QString::fromStdString(m.sizeText));
    if (m.linkTarget && !linkFontSet_) {
        // The first monospace font lookup is slow: made when a link target first needs it.
        linkFontSet_ = true;
        QFont mono = ZorvikTheme::monoFont();
        mono.setWeight(QFont::Normal);
        linkLabel_->setFont(mono);
    }
    linkLabel_->setText(m.linkTarget ? QStringLiteral("→ ") + QString::fromStdString(*m.linkTarget) : QString());
    linkLabel_->setVisible(m.linkTarget.has_value());
    representation_ = m.representation;
    std::optional<Representation> leading;
    if (m.isTextualQuickLook) {
        leading = Representation::quickLook;
    } else if (m.isDelimited) {
        leading = Representation::table;
    }
    applySegments(leading);
    const int offset = leading ? 1 : 0;
    int selected = -1;
    switch (m.representation) {
        case Representation::text: selected = offset; break;
        case Representation::hex: selected = offset + 1; break;
        case Representation::quickLook:
        case Representation::table: selected = 0; break;
        case Representation::none: break;
    }
    segmented_->setVisible(m.representation != Representation::none);
    segmented_->setSelectedIndex(selected);
}

void PreviewHeadView::applySegments(std::optional<Representation> leading) {
    const int wanted = leading ? 3 : 2;
    if (segmented_->count() == wanted && leading == leading_) return;
    leading_ = leading;
    segmented_->setCount(wanted);
    segmented_->setObjectName(leading == Representation::table ? QStringLiteral("preview.head.tableToggle") : QString());
    int index = 0;
    if (leading) {
        segmented_->setLabel(index++, paneUIString(*leading == Representation::table ? "Tabelle" : "Bild"));
    }
    segmented_->setLabel(index++, paneUIString("Text"));
    segmented_->setLabel(index, paneUIString("Hex"));
    applyTooltip();
}

void PreviewHeadView::selectRepresentation() {
    const int selected = segmented_->selectedIndex();
    Representation chosen = Representation::text;
    if (segmented_->count() == 3) {
        if (selected == 2) {
            chosen = Representation::hex;
        } else if (selected == 0) {
            chosen = leading_.value_or(Representation::quickLook);
        }
    } else if (selected == 1) {
        chosen = Representation::hex;
    }
    representation_ = chosen;
    if (onSelectRepresentation) onSelectRepresentation(chosen);
}

void PreviewHeadView::setKeymap(const commands::Keymap& keymap) {
    textChord_ = headChordText(commands::CommandID::previewAsText, keymap);
    hexChord_ = headChordText(commands::CommandID::previewAsHex, keymap);
    applyTooltip();
}

void PreviewHeadView::applyTooltip() {
    const std::vector<std::string> chords{textChord_, hexChord_};
    if (leading_ == Representation::quickLook) {
        tooltip_ = paneUIString({"Darstellung: Bild, Text (%@) oder Hex (%@)", chords});
    } else if (leading_ == Representation::table) {
        tooltip_ = paneUIString({"Darstellung: Tabelle, Text (%@) oder Hex (%@)", chords});
    } else {
        tooltip_ = paneUIString({"Darstellung: Text (%@) oder Hex (%@)", chords});
    }
    Tooltips::attach(tooltip_, segmented_);
}

void PreviewHeadView::tintSymbol() {
    symbol_->setPixmap(
        SymbolImages::tinted("eye", QSize(headSymbolSize, headSymbolSize), ZorvikTheme::hidden(), devicePixelRatioF()));
}

void PreviewHeadView::keepShortTextsReadable() {
    // Name and link target both give way; a very long one must not take the whole line from the
    // other, so each keeps a share of its own before it is shortened further.
    nameLabel_->setMinimumWidth(std::min(nameLabel_->sizeHint().width(), headNameFloor));
    linkLabel_->setMinimumWidth(std::min(linkLabel_->sizeHint().width(), headLinkFloor));
}

bool PreviewHeadView::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) keepShortTextsReadable();
    return QWidget::event(event);
}

void PreviewHeadView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (symbolTinted_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)) tintSymbol();
}

}  // namespace zorvik::paneui
