#pragma once
// The strip of function-key tiles under the panes (F1 to F9 unless told otherwise). Each tile
// shows what its key does in the current key map under the modifiers held now (the Shift layer
// while Shift alone is held, the plain layer otherwise), greys out while the quick view on the
// active side refuses the command, and sends its chord when clicked. Below the width at which
// every tile fits the widest plain title beside its badge, the bar stacks badge over title.
//
// The window's key routing calls reload() for every key, modifier and mouse event, so an
// unchanged state costs three comparisons. The bar follows the workspace's active side,
// quick-view side and key map by itself. Main thread only.

#include "Commands/CommandID.h"
#include "Commands/Keymap/KeyChord.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::commands {
class FunctionBarWorkspace;
struct Keymap;
}  // namespace zorvik::commands

namespace zorvik::paneui {

class FunctionKeyTile;

class FunctionKeyBar final : public QWidget {
    Q_OBJECT

public:
    // `workspace` outlives the bar.
    explicit FunctionKeyBar(commands::FunctionBarWorkspace& workspace, std::vector<int> keys = defaultKeys(),
                            QWidget* parent = nullptr);
    ~FunctionKeyBar() override;

    static std::vector<int> defaultKeys();  // 1 to 9

    // Shows the layer for the modifiers held now; rebuilds the tiles only when the layer, the
    // quick view's blocking or the key map changed since the last rebuild.
    void reload(commands::ModifierSet held);
    // After a key map change: reload() with the modifiers of the last rebuild.
    void refreshForKeymap();

    // Receives the chord of a clicked tile, when the key map still binds it.
    std::function<void(const commands::KeyChord&)> onChord;
    // Whether a command can run now, as the menu says; none while that is not known. A tile whose
    // command cannot run shows disabled, as its menu item does.
    std::function<std::optional<bool>(const commands::CommandID&)> commandEnabled;
    // After `commandEnabled` may answer differently: re-greys the tiles whose state changed.
    void refreshEnabled();

    const std::vector<std::string>& titles() const { return titles_; }
    const std::vector<FunctionKeyTile*>& tiles() const { return tiles_; }
    int rebuildCount() const { return rebuildCount_; }
    int stackedModeSwitchCount() const { return stackedModeSwitchCount_; }
    bool isStacked() const { return stacked_; }
    // The narrowest width at which the wide layout still fits.
    double wideWidth() const { return wideWidth_; }

    // {shift} while exactly Shift is held; the plain layer for anything else.
    static commands::ModifierSet displayedModifiers(commands::ModifierSet held);
    // The width the wide layout needs for tiles of these title widths.
    static double wideThreshold(const std::vector<double>& titleWidths, double badgeWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool quickViewBlocksTiles() const;
    void measureBaseRow();
    void updateStackedMode();
    void tileClicked(int key);

    commands::FunctionBarWorkspace& workspace_;
    const std::vector<int> keys_;
    std::vector<FunctionKeyTile*> tiles_;
    std::vector<std::string> titles_;
    std::optional<commands::ModifierSet> lastModifiers_;
    std::optional<bool> lastQuickViewBlocksTiles_;
    std::unique_ptr<const commands::Keymap> lastKeymap_;
    int rebuildCount_ = 0;
    bool stacked_ = false;
    double wideWidth_ = 0;
    int stackedModeSwitchCount_ = 0;
    filekitcore::Subscription tracking_;
};

}  // namespace zorvik::paneui
