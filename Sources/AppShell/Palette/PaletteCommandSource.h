#pragma once
// The palette's commands: one item per command of the main menu, in menu order, with its German
// synonyms as search terms, its preferred chord as key hint and, when it cannot run now, the
// reason why; then three rows for the settings, the key overview and the about window. A command
// that cannot run is listed after the rows. Carrying an item out checks the refusal again and
// runs the command as its menu item would. Main thread.

#include "AppShell/Menu/MainMenu.h"
#include "Commands/TransientStatus.h"
#include "PaneUI/Palette/PaletteSource.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::commands {
struct Command;
struct CommandContext;
class WorkspaceStore;
}  // namespace zorvik::commands

namespace zorvik::appshell {

class CommandMenuController;

class PaletteCommandSource final : public paneui::PaletteSource {
public:
    struct Rows {
        std::function<void()> openSettings;
        std::function<void()> openKeys;
        std::function<void()> openAbout;
    };

    inline static const std::string settingsRowID = "app.settings";
    inline static const std::string keysRowID = "app.keys";
    inline static const std::string aboutRowID = "app.about";

    // `ids`: the commands offered, in order; the main menu's when none.
    PaletteCommandSource(std::shared_ptr<commands::WorkspaceStore> workspace, CommandMenuController& controller,
                         Rows rows, std::optional<std::vector<commands::CommandID>> ids = std::nullopt);

    std::vector<paneui::PaletteItem> provisionalItems() override;
    void items(std::function<void(std::vector<paneui::PaletteItem>)> deliver) override;
    // The mode does not matter to commands.
    void activate(const std::string& id, paneui::PaletteActivation mode) override;

    // Enabled items, the three rows, then the refused items; without a context nothing is refused.
    std::vector<paneui::PaletteItem> entries(const std::optional<commands::CommandContext>& context) const;

    // Every command of `layout`, depth first, each once, never the palette itself, `help` last
    // unless the layout holds it.
    static std::vector<commands::CommandID> commandIDs(const std::vector<MainMenu::Section>& layout);
    // The list for the main menu's layout, made once.
    static const std::vector<commands::CommandID>& commandIDs();
    // Why the command cannot run in the context: write protection, the archive guard, then its own
    // test with a server restriction's hint or "Gerade nicht verfügbar"; none when it can.
    static std::optional<commands::TransientStatus> refusal(const commands::Command& command,
                                                            const commands::CommandContext& context);
    static std::vector<std::string> searchTerms(const commands::CommandID& id);
    // The comma-separated pieces, trimmed of blanks and tabs; empty pieces dropped.
    static std::vector<std::string> terms(std::string_view text);
    static std::vector<paneui::PaletteItem> menuRows();

private:
    static std::vector<paneui::PaletteItem> entries(const commands::WorkspaceStore& workspace,
                                                    const std::vector<commands::CommandID>& ids,
                                                    const std::optional<commands::CommandContext>& context);

    std::shared_ptr<commands::WorkspaceStore> workspace_;
    QPointer<CommandMenuController> controller_;
    Rows rows_;
    std::vector<commands::CommandID> ids_;
};

}  // namespace zorvik::appshell
