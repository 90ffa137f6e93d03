#include "PaneUI/FunctionBar/FunctionKeyBar.h"

#include "Commands/CommandRegistry.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Workspace/FunctionBarWorkspace.h"
#include "PaneUI/FunctionBar/FunctionKeyTile.h"
#include "PaneUI/Themes/ThemeFonts.h"

#include <QHBoxLayout>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace zorvik::paneui {

using commands::CommandID;
using commands::Key;
using commands::KeyChord;
using commands::Modifier;
using commands::ModifierSet;

namespace {

constexpr int rowSpacing = 6;
constexpr int rowInset = 8;
// The wide tile's leading margin, badge-to-title gap and trailing margin.
constexpr double wideTileMargins = 8 + 12 + 8;

}  // namespace

std::vector<int> FunctionKeyBar::defaultKeys() { return {1, 2, 3, 4, 5, 6, 7, 8, 9}; }

FunctionKeyBar::FunctionKeyBar(commands::FunctionBarWorkspace& workspace, std::vector<int> keys, QWidget* parent)
    : QWidget(parent), workspace_(workspace), keys_(std::move(keys)) {
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(FunctionKeyTile::height + rowInset);

    // Tiles of equal width side by side; a narrow bar clips them rather than growing.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(rowInset, 0, rowInset, rowInset);
    row->setSpacing(rowSpacing);
    row->setSizeConstraint(QLayout::SetNoConstraint);

    QPointer<FunctionKeyBar> self(this);
    for (int key : keys_) {
        auto* tile = new FunctionKeyTile(FunctionKeyTileModel{}, this);
        tile->setObjectName(QStringLiteral("zorv.functionBar.f%1").arg(key));
        tile->onClick = [self, key] {
            if (self) self->tileClicked(key);
        };
        tiles_.push_back(tile);
        row->addWidget(tile, 1);
    }

    reload({});
    tracking_ = workspace_.observeFunctionBarState([self] {
        if (self) self->reload(self->lastModifiers_.value_or(ModifierSet{}));
    });
}

FunctionKeyBar::~FunctionKeyBar() = default;

ModifierSet FunctionKeyBar::displayedModifiers(ModifierSet held) {
    return held == ModifierSet{Modifier::shift} ? held : ModifierSet{};
}

double FunctionKeyBar::wideThreshold(const std::vector<double>& titleWidths, double badgeWidth) {
    if (titleWidths.empty()) return 0;
    const auto n = static_cast<double>(titleWidths.size());
    const double widest = *std::max_element(titleWidths.begin(), titleWidths.end());
    return std::ceil(badgeWidth + wideTileMargins + widest) * n + rowSpacing * (n - 1) + 2 * rowInset;
}

bool FunctionKeyBar::quickViewBlocksTiles() const {
    const auto side = workspace_.quickViewSide();
    return side && *side == workspace_.activeSide();
}

void FunctionKeyBar::reload(ModifierSet held) {
    const ModifierSet displayed = displayedModifiers(held);
    const bool blocks = quickViewBlocksTiles();
    const commands::Keymap& keymap = workspace_.keymap();
    const bool keymapUnchanged = lastKeymap_ && *lastKeymap_ == keymap;
    if (lastModifiers_ == displayed && lastQuickViewBlocksTiles_ == blocks && keymapUnchanged) return;

    lastModifiers_ = displayed;
    lastQuickViewBlocksTiles_ = blocks;
    if (!keymapUnchanged) lastKeymap_ = std::make_unique<const commands::Keymap>(keymap);
    ++rebuildCount_;
    titles_.clear();

    const auto& registry = workspace_.registry();
    const bool showsHidden = workspace_.showsHiddenEntries();
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        auto model = FunctionKeyTileModel::make(keys_[i], displayed, keymap, registry, blocks, showsHidden);
        if (model.commandID && commandEnabled && commandEnabled(*model.commandID) == false) model.isEnabled = false;
        titles_.push_back(model.title);
        tiles_[i]->apply(std::move(model));
    }
    if (!keymapUnchanged) measureBaseRow();
}

void FunctionKeyBar::refreshForKeymap() { reload(lastModifiers_.value_or(ModifierSet{})); }

void FunctionKeyBar::refreshEnabled() {
    if (!lastModifiers_) return;
    const auto& registry = workspace_.registry();
    const bool blocks = quickViewBlocksTiles();
    const bool showsHidden = workspace_.showsHiddenEntries();
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        const FunctionKeyTileModel& shown = tiles_[i]->model();
        // What the key map and the quick view allow, then what the command allows now.
        FunctionKeyTileModel fresh =
            FunctionKeyTileModel::make(keys_[i], *lastModifiers_, *lastKeymap_, registry, blocks, showsHidden);
        bool enabled = fresh.isEnabled;
        if (enabled && fresh.commandID && commandEnabled && commandEnabled(*fresh.commandID) == false) enabled = false;
        if (enabled == shown.isEnabled) continue;
        FunctionKeyTileModel changed = shown;
        changed.isEnabled = enabled;
        tiles_[i]->apply(std::move(changed));
    }
}

// The switching width comes from the plain layer with nothing blocked, so it does not move while a
// modifier is held or the quick view blocks tiles.
void FunctionKeyBar::measureBaseRow() {
    const auto& keymap = workspace_.keymap();
    const auto& registry = workspace_.registry();
    const QFont titleFont = ZorvikTheme::functionTileTitleFont(12);
    std::vector<double> widths;
    for (int key : keys_) {
        const auto id = keymap.command(KeyChord(Key::function(key)));
        const auto* command = id ? registry.find(*id) : nullptr;
        const auto title = QString::fromStdString(FunctionKeyTileModel::titleFor(command, false));
        const bool withCheck = id && *id == CommandID::toggleHiddenEntries;
        widths.push_back(FunctionKeyTile::titleBlockWidth(title, withCheck, titleFont));
    }
    wideWidth_ = wideThreshold(widths, FunctionKeyTile::badgeWidth(ZorvikTheme::functionTileBadgeFont(12)));
    updateStackedMode();
}

void FunctionKeyBar::updateStackedMode() {
    if (width() <= 0) return;  // hidden or not laid out yet: keep the layout
    const bool stacked = width() < wideWidth_;
    if (stacked == stacked_) return;
    stacked_ = stacked;
    ++stackedModeSwitchCount_;
    for (auto* tile : tiles_) tile->setStacked(stacked);
}

void FunctionKeyBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateStackedMode();
}

void FunctionKeyBar::tileClicked(int key) {
    if (std::find(keys_.begin(), keys_.end(), key) == keys_.end() || !lastModifiers_) return;
    const KeyChord chord(Key::function(key), *lastModifiers_);
    // What the chord does is up to the receiver; a chord the key map no longer binds is dropped.
    if (workspace_.keymap().command(chord) && onChord) onChord(chord);
}

}  // namespace zorvik::paneui
