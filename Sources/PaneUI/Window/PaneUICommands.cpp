#include "PaneUI/Window/PaneUICommands.h"

#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/Terminal/TerminalInsertion.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"
#include "PaneUI/Window/DualPaneViewController.h"
#include "Terminal/Launch/TerminalLimits.h"

namespace zorvik::paneui::PaneUICommands {

using commands::Command;
using commands::CommandContext;
using commands::CommandID;
using commands::KeyChord;
using commands::WorkspaceStore;

namespace {

using Action = std::function<void(DualPaneViewController&)>;
using Enabled = std::function<bool(const CommandContext&)>;

Command windowCommand(const Host& host, CommandID id, const char* title, const char* binding, Enabled enabled,
                      Action action) {
    std::optional<KeyChord> chord;
    if (binding) chord = KeyChord::parse(binding);
    Command command{std::move(id), paneUIText(title), std::nullopt, std::move(chord), std::move(enabled), nullptr};
    // Without an action the command has no handler: listed, never enabled.
    if (action) {
        command.run = [host, action = std::move(action)](const CommandContext&, WorkspaceStore&,
                                                         commands::CommandCompletion done) {
            if (DualPaneViewController* window = host ? host() : nullptr) action(*window);
            done({});
        };
    }
    return command;
}

// The active pane's folder on a connected SFTP server, when a server tab can be opened for it:
// not while the quick view covers the active side, nor for a virtual listing.
std::optional<filekitcore::FSPath> activeServerFolder(DualPaneViewController& window) {
    WorkspaceStore& workspace = window.workspace();
    if (workspace.quickViewSide() == workspace.activeSide()) return std::nullopt;
    const commands::PaneState& pane = workspace.source().pane();
    if (pane.isVirtual() || !window.terminal().canOpenServerTerminal(pane.location.path)) return std::nullopt;
    return pane.location.path;
}

// Types the selected names (or paths) into the local shell; enabled while there is a text and
// the front tab is a local one.
Command insertCommand(const Host& host, CommandID id, const char* title, const char* binding, bool paths) {
    Command command{std::move(id), paneUIText(title), std::nullopt, KeyChord::parse(binding),
                    [host](const CommandContext& context) {
                        DualPaneViewController* window = host ? host() : nullptr;
                        return window && window->terminal().state().front.isLocal() &&
                               TerminalInsertion::hasWords(context);
                    },
                    nullptr};
    command.run = [host, paths](const CommandContext& context, WorkspaceStore&, commands::CommandCompletion done) {
        if (DualPaneViewController* window = host ? host() : nullptr) {
            if (paths)
                window->terminal().insertWordsIntoTerminal(TerminalInsertion::words(context, true));
            else
                window->terminal().insertNamesIntoTerminal(context);
        }
        done({});
    };
    return command;
}

}  // namespace

std::vector<Command> make(Host host) {
    const Enabled always = [](const CommandContext&) { return true; };
    // Text and hex need a shown plan that can be read both ways.
    const Enabled canSwitch = [host](const CommandContext&) {
        DualPaneViewController* window = host ? host() : nullptr;
        return window && window->canSwitchPreviewRepresentation();
    };
    const Enabled windowExists = [host](const CommandContext&) { return host && host() != nullptr; };
    const Enabled severalTabs = [host](const CommandContext&) {
        DualPaneViewController* window = host ? host() : nullptr;
        return window && window->terminal().terminalTabIDs().size() > 1;
    };
    auto& h = host;
    return {
        windowCommand(h, CommandID::toggleFunctionBar, "F-Leiste", "cmd+shift+b", always,
                      [](DualPaneViewController& w) { w.toggleFunctionBar(); }),
        windowCommand(h, CommandID::volumesLeft, "Datenträger links", "cmd+1", always,
                      [](DualPaneViewController& w) { w.pane(commands::PaneSide::left).showVolumeMenu(); }),
        windowCommand(h, CommandID::volumesRight, "Datenträger rechts", "cmd+2", always,
                      [](DualPaneViewController& w) { w.pane(commands::PaneSide::right).showVolumeMenu(); }),
        windowCommand(h, CommandID::toggleFilter, "Filter", "cmd+f", always,
                      [](DualPaneViewController& w) { w.pane(w.workspace().activeSide()).toggleFilterBar(); }),
        windowCommand(h, CommandID::previewAsText, "Vorschau als Text", "opt+cmd+t", canSwitch,
                      [](DualPaneViewController& w) { w.setPreviewRepresentation(PreviewHeadRepresentation::text); }),
        windowCommand(h, CommandID::previewAsHex, "Vorschau als Hex", "opt+cmd+h", canSwitch,
                      [](DualPaneViewController& w) { w.setPreviewRepresentation(PreviewHeadRepresentation::hex); }),
        windowCommand(h, CommandID::toggleTerminal, "Terminal", "opt+shift+t", windowExists,
                      [](DualPaneViewController& w) { w.toggleTerminal(); }),
        windowCommand(h, CommandID::focusTerminal, "Terminal-Fokus", "opt+t", windowExists,
                      [](DualPaneViewController& w) { w.focusTerminal(); }),
        windowCommand(h, CommandID::clearTerminal, "Terminal leeren", nullptr,
                      [host](const CommandContext&) {
                          DualPaneViewController* window = host ? host() : nullptr;
                          return window && window->canClearTerminal();
                      },
                      [](DualPaneViewController& w) { w.clearTerminal(); }),
        windowCommand(h, CommandID::openInTerminal, "Im Terminal öffnen", "cmd+shift+t",
                      [host](const CommandContext&) {
                          DualPaneViewController* window = host ? host() : nullptr;
                          return window && activeServerFolder(*window).has_value();
                      },
                      [](DualPaneViewController& w) {
                          const auto path = activeServerFolder(w);
                          if (!path) return;
                          const auto target = w.terminal().serverTerminalTarget(*path);
                          if (!target) return;
                          w.terminal().openServerTerminal(target->connection, target->label,
                                                          TerminalDrawerController::folderText(*path));
                      }),
        windowCommand(h, CommandID::selectNextTerminalTab, "Nächste Terminal-Lasche", "cmd+pageDown", severalTabs,
                      [](DualPaneViewController& w) { w.terminal().stepTerminalTab(1); }),
        windowCommand(h, CommandID::selectPreviousTerminalTab, "Vorherige Terminal-Lasche", "cmd+pageUp",
                      severalTabs, [](DualPaneViewController& w) { w.terminal().stepTerminalTab(-1); }),
        windowCommand(h, CommandID::newTerminalTab, "Neue Terminal-Lasche", "ctrl+cmd+t",
                      [host](const CommandContext&) {
                          DualPaneViewController* window = host ? host() : nullptr;
                          return window && window->terminal().state().localOrder.size() <
                                               static_cast<std::size_t>(terminal::TerminalLimits::maximumLocalTabs);
                      },
                      [](DualPaneViewController& w) { w.terminal().addLocalTerminalTab(); }),
        insertCommand(h, CommandID::insertNamesIntoTerminal, "Namen ins Terminal", "ctrl+return", false),
        insertCommand(h, CommandID::insertPathsIntoTerminal, "Pfade ins Terminal", "ctrl+shift+return", true),
        windowCommand(h, CommandID::commandPalette, "Befehlspalette…", "cmd+p", always,
                      [](DualPaneViewController& w) { w.showCommandPalette(); }),
    };
}

}  // namespace zorvik::paneui::PaneUICommands
