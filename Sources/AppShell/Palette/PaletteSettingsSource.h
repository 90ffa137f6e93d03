#pragma once
// The palette's settings: one item per settings page and one per labelled control of a page
// ("Terminal › Schriftgröße"); carrying either out opens the settings window at the page. Main
// thread.

#include "AppShell/Settings/SettingsPage.h"
#include "PaneUI/Palette/PaletteSource.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::appshell {

// What the palette needs of the settings window's controller.
class SettingsWindowShowing {
public:
    virtual ~SettingsWindowShowing() = default;
    // Selects the page when the window offers it.
    virtual void prepareForShow(SettingsPage page) = 0;
    virtual void showWindow() = 0;
    // Raises the window and gives it the keyboard.
    virtual void activateWindow() = 0;
};

class PaletteSettingsSource final : public paneui::PaletteSource {
public:
    using Open = std::function<void(SettingsPage)>;

    PaletteSettingsSource(std::vector<SettingsPage> pages, Open open);

    std::vector<paneui::PaletteItem> provisionalItems() override;
    void items(std::function<void(std::vector<paneui::PaletteItem>)> deliver) override { deliver(provisionalItems()); }
    // The mode does not matter to settings; an id that names no offered page does nothing.
    void activate(const std::string& id, paneui::PaletteActivation mode) override;

    // "page." and the page's raw name.
    static std::string pageID(SettingsPage page);
    // The offered page an id names: "page.<name>", or "line.<name>.<n>" with n a control of it.
    std::optional<SettingsPage> page(std::string_view id) const;

    const std::vector<SettingsPage>& pages() const { return pages_; }

private:
    std::vector<SettingsPage> pages_;
    Open open_;
};

}  // namespace zorvik::appshell
