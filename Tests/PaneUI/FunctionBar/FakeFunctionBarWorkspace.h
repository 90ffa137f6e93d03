#pragma once
// A workspace for the function-key bar: the built-in key map, a registry of the commands the
// function keys reach (with their menu titles), and sides the test moves by hand.

#include "Commands/CommandRegistry.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Workspace/FunctionBarWorkspace.h"

#include <utility>
#include <vector>

namespace zorvik::paneui::testing {

inline commands::Command testCommand(const commands::CommandID& id, const char* title) {
    commands::Command command;
    command.id = id;
    command.title = commands::LocalizedStringResource::commands(title);
    command.isEnabled = [](const commands::CommandContext&) { return true; };
    command.run = [](const commands::CommandContext&, commands::WorkspaceStore&, commands::CommandCompletion done) {
        done({});
    };
    return command;
}

inline commands::CommandRegistry functionKeyRegistry() {
    using C = commands::CommandID;
    return commands::CommandRegistry::merged(
        {}, {
                testCommand(C::help, "Hilfe anzeigen"),
                testCommand(C::rename, "Umbenennen…"),
                testCommand(C::batchRename, "Mehrere umbenennen…"),
                testCommand(C::toggleQuickView, "Schnellansicht ein/aus"),
                testCommand(C::quickLook, "Übersicht"),
                testCommand(C::edit, "Bearbeiten"),
                testCommand(C::newFile, "Neue Datei…"),
                testCommand(C::copy, "Kopieren"),
                testCommand(C::saveAsZip, "Als ZIP sichern…"),
                testCommand(C::move, "Verschieben"),
                testCommand(C::makeDirectory, "Neuer Ordner"),
                testCommand(C::trash, "In den Papierkorb legen"),
                testCommand(C::deletePermanently, "Endgültig löschen"),
                testCommand(C::toggleFilter, "Filter"),
                testCommand(C::deepSearch, "Suchen…"),
                testCommand(C::volumesLeft, "Datenträger links"),
                testCommand(C::toggleHiddenEntries, "Versteckte Einträge"),
            });
}

class FakeFunctionBarWorkspace final : public commands::FunctionBarWorkspace {
public:
    commands::Keymap keymapValue = commands::Keymap::builtInPreset();
    commands::CommandRegistry registryValue = functionKeyRegistry();
    commands::PaneSide active = commands::PaneSide::left;
    std::optional<commands::PaneSide> quickView;
    bool hiddenShown = false;

    const commands::Keymap& keymap() const override { return keymapValue; }
    const commands::CommandRegistry& registry() const override { return registryValue; }
    commands::PaneSide activeSide() const override { return active; }
    std::optional<commands::PaneSide> quickViewSide() const override { return quickView; }
    bool showsHiddenEntries() const override { return hiddenShown; }
    filekitcore::Subscription observeFunctionBarState(std::function<void()> changed) override {
        return changes_.subscribe(std::move(changed));
    }

    // Changes that notify, as the store's do.
    void setActiveSide(commands::PaneSide side) {
        if (std::exchange(active, side) != side) changes_.notify();
    }
    void setQuickViewSide(std::optional<commands::PaneSide> side) {
        if (std::exchange(quickView, side) != side) changes_.notify();
    }
    void setKeymap(commands::Keymap keymap) {
        if (keymap == keymapValue) return;
        keymapValue = std::move(keymap);
        changes_.notify();
    }
    std::size_t observerCount() const { return changes_.subscriberCount(); }

private:
    filekitcore::Observable<> changes_;
};

}  // namespace zorvik::paneui::testing
