#include "PaneUI/Palette/PaletteOverlay.h"

#include "Commands/Keymap/KeyChord.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "PaneUI/Palette/PaletteBlur.h"
#include "PaneUI/Palette/PaletteFillView.h"
#include "PaneUI/Palette/PaletteListView.h"
#include "PaneUI/Palette/PaletteMatcher.h"
#include "PaneUI/Palette/PalettePanelView.h"
#include "PaneUI/Palette/PaletteRowCell.h"
#include "PaneUI/Palette/PaletteSource.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/ListIconView.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace zorvik::paneui {

namespace {

QFont sizedFont(double size) {
    QFont font = ZorvikTheme::bodyFont();
    font.setPointSizeF(font.pointSizeF() * size / 12.0);
    return font;
}

bool inside(const QWidget* widget, const QWidget* container) {
    for (; widget; widget = widget->parentWidget()) {
        if (widget == container) return true;
    }
    return false;
}

std::string returnGlyphs(commands::ModifierSet modifiers) {
    return KeyChordGlyphs::text(commands::KeyChord(commands::Key::named(commands::KeyKind::return_), modifiers));
}

// Shift, Ctrl, Alt and Super, the modifiers that tell Return's modes apart.
Qt::KeyboardModifiers modeModifiers(const QKeyEvent& key) {
    return key.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

bool isReturn(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// The keys the field takes for itself, before any shortcut of the window can.
bool isFieldNavigationKey(int key) {
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return true;
    default: return false;
    }
}

}  // namespace

PaletteField::PaletteField(QWidget* parent) : QLineEdit(parent) {}

PaletteOverlay::PaletteOverlay(QWidget* parent) : QWidget(parent) {
    hide();
    // Covers the window: clicks outside the card land here and end there.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);

    panel_ = new PalettePanelView(this);
    QWidget* body = panel_->body();

    searchRow_ = new QWidget(body);
    auto* row = new QHBoxLayout(searchRow_);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(10);
    searchSymbol_ = new ListIconView(searchRow_);
    searchSymbol_->setSymbol("magnifyingglass", 17);
    searchSymbol_->setFixedWidth(24);
    searchSymbol_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    searchSymbol_->setAccessibleName({});
    field_ = new PaletteField(searchRow_);
    field_->setObjectName(QStringLiteral("zorv.palette.field"));
    field_->setAccessibleName(paneUIString("Befehlspalette"));
    field_->setPlaceholderText(paneUIString("Befehl, Ordner oder Einstellung"));
    field_->setFont(sizedFont(18));
    field_->setFrame(false);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    field_->installEventFilter(this);
    // Every change the user makes to the text ranks again from the first row.
    connect(field_, &QLineEdit::textEdited, this, [this] { refilter(false); });
    row->addWidget(searchSymbol_);
    row->addWidget(field_, 1);

    fieldSeparator_ = new PaletteFillView([] { return ZorvikTheme::color(ThemeRole::cardBorder); }, 0, body);
    list_ = new PaletteListView(body);
    QPointer<PaletteOverlay> weak(this);
    list_->onClick = [weak](int row) {
        if (!weak) return;
        weak->list_->select(row);
        weak->activateSelection(PaletteActivation::here);
    };

    footerBar_ = new PaletteFillView([] { return ZorvikTheme::paletteFooterFill(); }, 0, body);
    footerSeparator_ = new PaletteFillView([] { return ZorvikTheme::color(ThemeRole::cardBorder); }, 0, footerBar_);
    footer_ = new QLabel(footerBar_);
    footer_->setFont(sizedFont(12));
    footer_->setTextFormat(Qt::RichText);
    footer_->setTextInteractionFlags(Qt::NoTextInteraction);

    fieldSeparator_->hide();
    list_->show({}, std::nullopt);
    footerBar_->hide();
    refreshFieldColors();

    focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                          [this](QWidget* before, QWidget* now) { focusChanged(before, now); });
    layoutPanel();
}

PaletteOverlay::~PaletteOverlay() {
    // Taking the children down moves the focus; nothing of it reaches a half-destroyed overlay or
    // the window that owns it.
    disconnect(focusWatch_);
    onClose = nullptr;
    onRefused = nullptr;
    modeRefusal = nullptr;
}

std::string PaletteOverlay::selectionKey(const PaletteItem& item) {
    std::string key(paletteItemKindName(item.kind));
    key += '\x1f';
    key += item.id;
    return key;
}

// --- Opening and merging ---------------------------------------------------------------------

void PaletteOverlay::takeBackdrop() {
    QWidget* host = parentWidget();
    if (!host || isVisible()) return;
    // A quarter of the size: the blur needs no detail, and a small picture blurs in a few ms.
    const QImage shot = host->grab().toImage().scaled(host->size() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    panel_->tintView()->setBackdrop(blurredRGB(shot, 3), host);
}

void PaletteOverlay::open(std::vector<std::shared_ptr<PaletteSource>> sources) {
    const std::uint64_t generation = ++generation_;
    sources_ = std::move(sources);
    itemsBySource_.clear();
    for (const auto& source : sources_) itemsBySource_.push_back(source->provisionalItems());
    rebuildItems();
    field_->clear();
    refreshFieldColors();
    panel_->refreshColors();
    takeBackdrop();
    raise();
    show();
    refilter(false);
    focusField();

    QPointer<PaletteOverlay> weak(this);
    for (std::size_t index = 0; index < sources_.size(); ++index) {
        // Each source is asked in a task of its own, after this opening has been drawn.
        QTimer::singleShot(0, this, [weak, generation, index] {
            if (!weak || weak->generation_ != generation || index >= weak->sources_.size()) return;
            std::shared_ptr<PaletteSource> source = weak->sources_[index];
            source->items([weak, generation, index](std::vector<PaletteItem> items) {
                if (!weak || weak->generation_ != generation || weak->isHidden()) return;
                weak->itemsBySource_[index] = std::move(items);
                weak->rebuildItems();
                weak->refilter(true);
            });
        });
    }
}

void PaletteOverlay::rebuildItems() {
    items_.clear();
    origins_.clear();
    strengths_.clear();
    for (std::size_t source = 0; source < itemsBySource_.size(); ++source) {
        const auto& list = itemsBySource_[source];
        const auto folders = std::count_if(list.begin(), list.end(),
                                           [](const PaletteItem& item) { return item.kind == PaletteItemKind::folder; });
        std::ptrdiff_t step = 0;
        for (const auto& item : list) {
            items_.push_back(item);
            origins_.push_back(source);
            if (item.kind == PaletteItemKind::folder && !strengths_.contains(item.id)) {
                strengths_[item.id] = static_cast<double>(folders - step);
                ++step;
            }
        }
    }
}

void PaletteOverlay::refilter(bool keepingSelection) {
    std::optional<std::string> remembered;
    if (keepingSelection) {
        if (const PaletteMatch* match = selectedMatch()) remembered = selectionKey(match->item);
    }
    auto matches = PaletteMatcher::rank(field_->text().toStdString(), items_, [this](const std::string& id) {
        const auto found = strengths_.find(id);
        return found == strengths_.end() ? 0.0 : found->second;
    });
    std::optional<int> row;
    if (!matches.empty()) {
        row = 0;
        if (remembered) {
            for (std::size_t index = 0; index < matches.size(); ++index) {
                if (selectionKey(matches[index].item) == *remembered) {
                    row = static_cast<int>(index);
                    break;
                }
            }
        }
    }
    list_->show(std::move(matches), row);
    fieldSeparator_->setHidden(list_->isHidden());
    updateFooter();
    layoutPanel();
    speak(list_->countText().toStdString());
}

const PaletteMatch* PaletteOverlay::selectedMatch() const {
    const auto row = list_->selectedRow();
    if (!row || *row < 0 || static_cast<std::size_t>(*row) >= list_->matches().size()) return nullptr;
    return &list_->matches()[static_cast<std::size_t>(*row)];
}

std::optional<std::size_t> PaletteOverlay::originIndex(const PaletteItem& item) const {
    const std::string key = selectionKey(item);
    for (std::size_t index = 0; index < items_.size(); ++index) {
        if (selectionKey(items_[index]) == key) return origins_[index];
    }
    return std::nullopt;
}

// --- Selection and activation ----------------------------------------------------------------

void PaletteOverlay::moveSelection(int rows) {
    const int count = static_cast<int>(list_->matches().size());
    if (count == 0) return;
    const auto selected = list_->selectedRow();
    const int current = selected ? *selected : (rows >= 1 ? -1 : count);
    list_->select(std::clamp(current + rows, 0, count - 1));
    updateFooter();
    layoutPanel();
    if (const PaletteMatch* match = selectedMatch()) speak(PaletteRowCell::spokenText(match->item));
}

void PaletteOverlay::activateSelection(PaletteActivation mode) {
    const PaletteMatch* match = selectedMatch();
    if (!match) return;
    const PaletteItem item = match->item;
    if (!item.isEnabled) {
        if (onRefused) onRefused(item.reason ? *item.reason : paneUIResolved("Gerade nicht verfügbar"));
        return;
    }
    if (item.kind == PaletteItemKind::folder) {
        if (modeRefusal) {
            if (auto refusal = modeRefusal(mode)) {
                if (onRefused) onRefused(*refusal);
                return;
            }
        }
    } else {
        mode = PaletteActivation::here;
    }
    const auto origin = originIndex(item);
    if (!origin || *origin >= sources_.size()) return;
    std::shared_ptr<PaletteSource> source = sources_[*origin];
    close(CloseReason::activating);
    source->activate(item.id, mode);
}

// --- Closing and focus -----------------------------------------------------------------------

void PaletteOverlay::close(CloseReason reason) {
    if (isHidden() || isClosing_) return;
    isClosing_ = true;
    ++generation_;
    field_->deselect();
    hide();
    isClosing_ = false;
    if (onClose) onClose(reason);
}

void PaletteOverlay::focusField() {
    if (!window() || !window()->isVisible()) return;
    if (!field_->hasFocus()) field_->setFocus(Qt::OtherFocusReason);
    field_->selectAll();
}

void PaletteOverlay::focusChanged(QWidget* before, QWidget* now) {
    if (isHidden() || isClosing_ || !now) return;
    if (before != field_ || inside(now, this)) return;
    // Another widget of this window took the keyboard; a switch to another window keeps the palette.
    if (now->window() != window()) return;
    close(CloseReason::focusMovedAway);
}

// --- Keys and clicks -------------------------------------------------------------------------

bool PaletteOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        auto& key = static_cast<QKeyEvent&>(*event);
        // Navigation, Return and Escape belong to the field, whatever the window binds to them.
        if (isFieldNavigationKey(key.key())) {
            key.accept();
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::KeyPress) return handleFieldKey(static_cast<QKeyEvent&>(*event));
    return QWidget::eventFilter(watched, event);
}

bool PaletteOverlay::handleFieldKey(QKeyEvent& key) {
    const int code = key.key();
    if (isReturn(code)) {
        const Qt::KeyboardModifiers held = modeModifiers(key);
        if (held == Qt::ControlModifier) activateSelection(PaletteActivation::newTab);
        else if (held == Qt::AltModifier) activateSelection(PaletteActivation::otherSide);
        else if (held == Qt::NoModifier || held == Qt::ShiftModifier) activateSelection(PaletteActivation::here);
        // Return with any other set of modifiers carries nothing out.
        key.accept();
        return true;
    }
    switch (code) {
    case Qt::Key_Up: moveSelection(-1); break;
    case Qt::Key_Down: moveSelection(1); break;
    case Qt::Key_PageUp: moveSelection(-pageStep); break;
    case Qt::Key_PageDown: moveSelection(pageStep); break;
    case Qt::Key_Escape: close(CloseReason::dismissed); break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: break;
    // Everything else edits the text.
    default: return false;
    }
    key.accept();
    return true;
}

void PaletteOverlay::mousePressEvent(QMouseEvent* event) {
    if (!panel_->geometry().contains(event->position().toPoint())) close(CloseReason::dismissed);
    event->accept();
}

void PaletteOverlay::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void PaletteOverlay::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

// --- Footer and layout -----------------------------------------------------------------------

void PaletteOverlay::updateFooter() {
    const PaletteMatch* match = selectedMatch();
    footerBar_->setHidden(match == nullptr);
    footerHints_.clear();
    if (match) {
        footerHints_.push_back({returnGlyphs({}) + " " + paneUIResolved("Öffnen"), ThemeRole::text});
        if (match->item.kind == PaletteItemKind::folder) {
            const bool refused = modeRefusal && modeRefusal(PaletteActivation::otherSide).has_value();
            footerHints_.push_back({returnGlyphs({commands::Modifier::option}) + " " + paneUIResolved("Gegenseite"),
                                    refused ? ThemeRole::hidden : ThemeRole::text});
            footerHints_.push_back(
                {returnGlyphs({commands::Modifier::command}) + " " + paneUIResolved("Neuer Tab"), ThemeRole::text});
        }
    }
    QString html;
    for (std::size_t index = 0; index < footerHints_.size(); ++index) {
        if (index > 0) html += QStringLiteral("&nbsp;&nbsp;&nbsp;");
        const auto& hint = footerHints_[index];
        html += QStringLiteral("<span style=\"color:%1\">%2</span>")
                    .arg(ZorvikTheme::color(hint.role).name(QColor::HexArgb),
                         QString::fromStdString(hint.text).toHtmlEscaped().replace(' ', QStringLiteral("&nbsp;")));
    }
    footer_->setText(html);
}

void PaletteOverlay::refreshFieldColors() {
    QPalette colors = field_->palette();
    colors.setColor(QPalette::Text, ZorvikTheme::color(ThemeRole::text));
    QColor placeholder = ZorvikTheme::color(ThemeRole::hidden);
    colors.setColor(QPalette::PlaceholderText, placeholder);
    colors.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(colors);
    field_->setAutoFillBackground(false);
    searchSymbol_->setTint(ZorvikTheme::color(ThemeRole::hidden));
}

void PaletteOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutPanel();
}

void PaletteOverlay::layoutPanel() {
    const int available = width();
    const int panelW = available < panelWidth + 2 * sideMargin ? std::max(0, available - 2 * sideMargin) : panelWidth;
    int y = 0;
    const int rowHeight = searchRow_->sizeHint().height();
    searchRow_->setGeometry(0, y, panelW, rowHeight);
    y += rowHeight;
    if (!list_->isHidden()) {
        fieldSeparator_->setGeometry(0, y, panelW, 1);
        y += 1 + 8;
        list_->setGeometry(0, y, panelW, list_->height());
        y += list_->height() + 8;
    }
    if (!footerBar_->isHidden()) {
        const int labelHeight = footer_->sizeHint().height();
        const int barHeight = 1 + 8 + labelHeight + 8;
        footerBar_->setGeometry(0, y, panelW, barHeight);
        footerSeparator_->setGeometry(0, 0, panelW, 1);
        footer_->setGeometry(18, 1 + 8, std::max(0, panelW - 36), labelHeight);
        y += barHeight;
    }
    panel_->setGeometry((available - panelW) / 2, topMargin, panelW, y);
}

void PaletteOverlay::speak(const std::string& text) {
    if (announce) {
        announce(text);
        return;
    }
    if (!window() || !window()->isVisible()) return;
    list_->setAccessibleDescription(QString::fromStdString(text));
    QAccessibleEvent changed(list_, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

}  // namespace zorvik::paneui
