#include "AppShell/Palette/PaletteSettingsSource.h"

#include "AppShell/Menu/AppUpdater.h"
#include "AppShell/Menu/MainMenu.h"
#include "AppShell/Palette/PaletteCommandSource.h"
#include "AppShell/Palette/PaletteSources.h"
#include "Commands/Localization.h"

#include <QMenuBar>

#include <algorithm>
#include <charconv>

namespace zorvik::appshell {

PaletteSettingsSource::PaletteSettingsSource(std::vector<SettingsPage> pages, Open open)
    : pages_(std::move(pages)), open_(std::move(open)) {}

std::string PaletteSettingsSource::pageID(SettingsPage page) {
    return "page." + std::string(SettingsPages::rawName(page));
}

std::vector<paneui::PaletteItem> PaletteSettingsSource::provisionalItems() {
    const auto detail = commands::localized("Einstellungen");
    std::vector<paneui::PaletteItem> out;
    for (const auto page : pages_) {
        const auto title = SettingsPages::title(page);
        paneui::PaletteItem item;
        item.kind = paneui::PaletteItemKind::setting;
        item.id = pageID(page);
        item.title = title;
        item.detail = detail;
        out.push_back(item);
        const auto& keys = SettingsPages::controlKeys(page);
        for (std::size_t n = 0; n < keys.size(); ++n) {
            item.id = "line." + std::string(SettingsPages::rawName(page)) + "." + std::to_string(n);
            item.title = title + " \u203A " + commands::localized(keys[n]);
            out.push_back(item);
        }
    }
    return out;
}

std::optional<SettingsPage> PaletteSettingsSource::page(std::string_view id) const {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const auto point = id.find('.', start);
        pieces.push_back(id.substr(start, point == std::string_view::npos ? std::string_view::npos : point - start));
        if (point == std::string_view::npos) break;
        start = point + 1;
    }
    auto offered = [&](std::string_view name) -> std::optional<SettingsPage> {
        const auto page = SettingsPages::page(name);
        if (!page || std::find(pages_.begin(), pages_.end(), *page) == pages_.end()) return std::nullopt;
        return page;
    };
    if (pieces.size() == 2 && pieces[0] == "page") return offered(pieces[1]);
    if (pieces.size() != 3 || pieces[0] != "line") return std::nullopt;
    const auto page = offered(pieces[1]);
    if (!page) return std::nullopt;
    auto digits = pieces[2];
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    long long n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (n < 0 || static_cast<std::size_t>(n) >= SettingsPages::controlKeys(*page).size()) return std::nullopt;
    return page;
}

void PaletteSettingsSource::activate(const std::string& id, paneui::PaletteActivation) {
    if (const auto found = page(id); found && open_) open_(*found);
}

namespace PaletteSources {

std::shared_ptr<paneui::PaletteSource> commands(const std::shared_ptr<commands::WorkspaceStore>& workspace,
                                                QMenuBar* menuBar, std::function<void()> openSettings,
                                                std::function<void()> openKeys, std::function<void()> openAbout) {
    if (!menuBar || !workspace) return nullptr;
    auto* controller = MainMenu::commandController(*menuBar);
    if (!controller) return nullptr;
    return std::make_shared<PaletteCommandSource>(
        workspace, *controller,
        PaletteCommandSource::Rows{std::move(openSettings), std::move(openKeys), std::move(openAbout)});
}

std::shared_ptr<paneui::PaletteSource> settings(const AppUpdater& updater,
                                                std::function<SettingsWindowShowing*()> controller) {
    auto open = [controller = std::move(controller)](SettingsPage page) {
        auto* shown = controller ? controller() : nullptr;
        if (!shown) return;
        shown->prepareForShow(page);
        shown->showWindow();
        shown->activateWindow();
    };
    return std::make_shared<PaletteSettingsSource>(SettingsPages::visible(updater.isAvailable()), std::move(open));
}

}  // namespace PaletteSources
}  // namespace zorvik::appshell
