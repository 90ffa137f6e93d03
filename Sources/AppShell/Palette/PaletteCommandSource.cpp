#include "AppShell/Palette/PaletteCommandSource.h"

#include "AppShell/Menu/CommandMenuController.h"
#include "Commands/Archives/ArchiveGuard.h"
#include "Commands/Archives/RemoteRestriction.h"
#include "Commands/Command.h"
#include "Commands/CommandRegistry.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Localization.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "Commands/WriteProtection.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"

#include <unordered_map>
#include <unordered_set>

namespace zorvik::appshell {

using commands::CommandID;

namespace {

void walk(const std::vector<MainMenu::Entry>& entries, std::unordered_set<CommandID>& seen, std::vector<CommandID>& out) {
    for (const auto& entry : entries) {
        if (const auto* id = std::get_if<CommandID>(&entry.value)) {
            if (seen.insert(*id).second) out.push_back(*id);
        } else if (const auto* submenu = std::get_if<MainMenu::Submenu>(&entry.value)) {
            walk(submenu->entries, seen, out);
        }
    }
}

const std::unordered_map<CommandID, std::string_view>& synonymTable() {
    static const auto* table = [] {
        auto* map = new std::unordered_map<CommandID, std::string_view>;
        auto put = [&](std::initializer_list<CommandID> ids, std::string_view text) {
            for (const auto& id : ids) map->emplace(id, text);
        };
        put({CommandID::reload}, "Aktualisieren, Neu laden");
        put({CommandID::copy}, "Duplizieren, Klonen");
        put({CommandID::move}, "Verlagern, Umziehen");
        put({CommandID::rename}, "Namen ändern");
        put({CommandID::batchRename}, "Namen ändern, Stapel");
        put({CommandID::trash}, "Löschen, Entfernen, Müll");
        put({CommandID::deletePermanently}, "Entfernen, Unwiderruflich");
        put({CommandID::makeDirectory, CommandID::newFile}, "Anlegen, Erstellen");
        put({CommandID::edit, CommandID::editExternally}, "Texteditor, Öffnen im Editor");
        put({CommandID::quickLook}, "Vorschau, Quick Look");
        put({CommandID::openWith}, "Programm wählen, Anwendung");
        put({CommandID::saveAsZip}, "Packen, Komprimieren, Archiv");
        put({CommandID::revealInFinder}, "Dateimanager, Anzeigen, Ordner zeigen");
        put({CommandID::copyFullPath, CommandID::copyName, CommandID::copyRelativePath}, "Zwischenablage, Kopieren");
        put({CommandID::toggleQuickView}, "Vorschau einblenden, Vorschau ausblenden");
        put({CommandID::deepSearch}, "Suchen, Finden");
        put({CommandID::toggleFilter}, "Suchen, Filtern");
        put({CommandID::markToggle, CommandID::markAll, CommandID::markNone, CommandID::markInvert,
             CommandID::markByPattern, CommandID::unmarkByPattern},
            "Auswählen, Auswahl");
        put({CommandID::parent}, "Nach oben, Übergeordnet");
        put({CommandID::back, CommandID::forward}, "Verlauf");
        put({CommandID::volumesLeft, CommandID::volumesRight}, "Laufwerke, Festplatten, Datenträger");
        put({CommandID::connectToServer, CommandID::quickConnect}, "SFTP, Netzwerk, Verbinden");
        put({CommandID::disconnectFromServer}, "SFTP, Verbindung trennen");
        put({CommandID::connectToServerMenu, CommandID::saveAsServerPlace}, "Lesezeichen, Favorit, Server, Ort");
        put({CommandID::sortByName, CommandID::sortByKind, CommandID::sortByExtension, CommandID::sortBySize,
             CommandID::sortByDate, CommandID::sortByPath, CommandID::toggleSortDescending},
            "Ordnen, Reihenfolge, Anordnung");
        put({CommandID::toggleHiddenEntries}, "Unsichtbare Dateien, Punktdateien");
        put({CommandID::toggleFunctionBar}, "Funktionstasten, Tastenleiste");
        put({CommandID::toggleExtensionColumn}, "Dateiendung, Erweiterung");
        put({CommandID::toggleTerminal, CommandID::focusTerminal, CommandID::clearTerminal, CommandID::openInTerminal,
             CommandID::selectNextTerminalTab, CommandID::selectPreviousTerminalTab, CommandID::newTerminalTab},
            "Shell, Konsole, Befehlszeile");
        put({CommandID::showJobs}, "Warteschlange, Fortschritt, Kopiervorgänge");
        put({CommandID::help}, "Anleitung, Handbuch");
        return map;
    }();
    return *table;
}

paneui::PaletteItem row(const std::string& id, const char* title, const char* terms) {
    paneui::PaletteItem item;
    item.kind = paneui::PaletteItemKind::command;
    item.id = id;
    item.title = commands::localized(title);
    item.searchTerms = PaletteCommandSource::terms(commands::localized(terms));
    return item;
}

}  // namespace

PaletteCommandSource::PaletteCommandSource(std::shared_ptr<commands::WorkspaceStore> workspace,
                                           CommandMenuController& controller, Rows rows,
                                           std::optional<std::vector<CommandID>> ids)
    : workspace_(std::move(workspace)),
      controller_(&controller),
      rows_(std::move(rows)),
      ids_(ids ? std::move(*ids) : commandIDs()) {}

std::vector<CommandID> PaletteCommandSource::commandIDs(const std::vector<MainMenu::Section>& layout) {
    std::unordered_set<CommandID> seen{CommandID::commandPalette};
    std::vector<CommandID> out;
    for (const auto& section : layout) walk(section.entries, seen, out);
    walk({MainMenu::Entry{CommandID::help}}, seen, out);
    return out;
}

const std::vector<CommandID>& PaletteCommandSource::commandIDs() {
    static const std::vector<CommandID> ids = commandIDs(MainMenu::layout());
    return ids;
}

std::optional<commands::TransientStatus> PaletteCommandSource::refusal(const commands::Command& command,
                                                                       const commands::CommandContext& context) {
    if (const auto kind = commands::writeProtectionReason(command.id, context.sourceTabIsWriteProtected,
                                                          context.targetTabIsWriteProtected))
        return commands::status(*kind, context);
    if (commands::ArchiveGuard::refuses(command.id, context)) return commands::ArchiveGuard::status();
    if (command.isEnabledIn(context)) return std::nullopt;
    commands::TransientStatus status;
    if (const auto restriction = commands::RemoteRestrictions::reason(command.id, context))
        status.text = commands::RemoteRestrictions::hint(*restriction);
    else
        status.text = commands::localized("Gerade nicht verfügbar");
    return status;
}

std::vector<std::string> PaletteCommandSource::terms(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        auto piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const auto first = piece.find_first_not_of(" \t");
        if (first != std::string_view::npos) {
            const auto last = piece.find_last_not_of(" \t");
            out.emplace_back(piece.substr(first, last - first + 1));
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

std::vector<std::string> PaletteCommandSource::searchTerms(const CommandID& id) {
    const auto& table = synonymTable();
    const auto found = table.find(id);
    if (found == table.end()) return {};
    return terms(commands::localized(std::string(found->second)));
}

std::vector<paneui::PaletteItem> PaletteCommandSource::menuRows() {
    return {row(settingsRowID, "Einstellungen…", "Optionen, Voreinstellungen, Präferenzen"),
            row(keysRowID, "Tastenübersicht", "Tastenkürzel, Kürzel, Belegung"),
            row(aboutRowID, "Über Zorvik", "Version, Info, Lizenz")};
}

std::vector<paneui::PaletteItem> PaletteCommandSource::entries(
    const std::optional<commands::CommandContext>& context) const {
    return entries(*workspace_, ids_, context);
}

std::vector<paneui::PaletteItem> PaletteCommandSource::entries(const commands::WorkspaceStore& workspace,
                                                               const std::vector<CommandID>& ids,
                                                               const std::optional<commands::CommandContext>& context) {
    const auto& keymap = workspace.keymap();
    const auto& registry = workspace.registry();
    std::vector<paneui::PaletteItem> enabled;
    std::vector<paneui::PaletteItem> refused;
    for (const auto& id : ids) {
        const auto* command = registry.find(id);
        if (!command) continue;
        const auto status = context ? refusal(*command, *context) : std::nullopt;
        paneui::PaletteItem item;
        item.kind = paneui::PaletteItemKind::command;
        item.id = id.rawValue;
        item.title = command->title.resolved();
        item.searchTerms = searchTerms(id);
        if (const auto chord = paneui::KeyChordGlyphs::preferredChord(keymap.chords(id)))
            item.keyHint = paneui::KeyChordGlyphs::text(*chord);
        item.isEnabled = !status;
        if (status) item.reason = status->text;
        (status ? refused : enabled).push_back(std::move(item));
    }
    auto out = std::move(enabled);
    for (auto& item : menuRows()) out.push_back(std::move(item));
    for (auto& item : refused) out.push_back(std::move(item));
    return out;
}

std::vector<paneui::PaletteItem> PaletteCommandSource::provisionalItems() { return entries(std::nullopt); }

void PaletteCommandSource::items(std::function<void(std::vector<paneui::PaletteItem>)> deliver) {
    if (!controller_) return deliver(entries(std::nullopt));
    // The answer may come after the source is gone: it holds what it needs itself.
    controller_->contextWithinTimeout([workspace = std::weak_ptr(workspace_), ids = ids_, deliver = std::move(deliver)](
                                          std::optional<commands::CommandContext> context) {
        if (const auto store = workspace.lock()) deliver(entries(*store, ids, context));
    });
}

void PaletteCommandSource::activate(const std::string& id, paneui::PaletteActivation) {
    auto call = [](const std::function<void()>& action) {
        if (action) action();
    };
    if (id == settingsRowID) return call(rows_.openSettings);
    if (id == keysRowID) return call(rows_.openKeys);
    if (id == aboutRowID) return call(rows_.openAbout);
    const CommandID command(id);
    if (std::find(ids_.begin(), ids_.end(), command) == ids_.end()) return;
    if (!workspace_->registry().find(command) || !controller_) return;
    controller_->contextWithinTimeout([workspace = std::weak_ptr(workspace_), controller = controller_,
                                       command](std::optional<commands::CommandContext> context) {
        const auto store = workspace.lock();
        if (!store || !controller) return;
        const auto* found = store->registry().find(command);
        if (!found) return;
        if (context) {
            if (auto status = refusal(*found, *context)) return store->post(*status);
        }
        controller->run(command);
    });
}

}  // namespace zorvik::appshell
