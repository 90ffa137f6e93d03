#include "AppShell/Settings/SettingsPage.h"

#include <algorithm>

namespace zorvik::appshell::SettingsPages {

std::string_view rawName(SettingsPage page) {
    switch (page) {
        case SettingsPage::general: return "general";
        case SettingsPage::appearance: return "appearance";
        case SettingsPage::files: return "files";
        case SettingsPage::keyboard: return "keyboard";
        case SettingsPage::terminal: return "terminal";
        case SettingsPage::preview: return "preview";
        case SettingsPage::updates: return "updates";
    }
    return "general";
}

std::optional<SettingsPage> page(std::string_view name) {
    for (const auto candidate : allPages) {
        if (rawName(candidate) == name) return candidate;
    }
    return std::nullopt;
}

std::string title(SettingsPage page) {
    switch (page) {
        case SettingsPage::general: return "Allgemein";
        case SettingsPage::appearance: return "Erscheinungsbild";
        case SettingsPage::files: return "Dateien";
        case SettingsPage::keyboard: return "Tastatur";
        case SettingsPage::terminal: return "Terminal";
        case SettingsPage::preview: return "Vorschau";
        case SettingsPage::updates: return "Aktualisierungen";
    }
    return {};
}

std::string accessibilityIdentifier(SettingsPage page) { return "zorv.settings.page." + std::string(rawName(page)); }
std::string paneIdentifier(SettingsPage page) { return "zorv.settings.pane." + std::string(rawName(page)); }

const std::vector<std::string>& controlKeys(SettingsPage page) {
    static const std::array<std::vector<std::string>, allPages.size()> keys{{
        {"F-Tasten-Leiste anzeigen", "Versteckte Dateien anzeigen", "Größe in exakten Bytes",
         "Hinweise beim Überfahren anzeigen", "Verzögerung der Hinweise", "Besuchte Ordner merken",
         "Besuchte Ordner vergessen", "Befehlspalette"},
        {"Theme", "Akzent"},
        {"Sicherheit", "Überschriebene Dateien für Rückgängig sichern", "Konflikte", "Spalten",
         "Spaltenbreiten zurücksetzen"},
        {"Belegung bearbeiten…", "Datei öffnen…", "Zurücksetzen…"},
        // The terminal's Meta key is an Alt key here.
        {"Schrift", "Schriftgröße", "Seite folgt beim Tippen", "Server-Sitzung und Seite folgen einander",
         "Alt-Taste als Meta-Taste"},
        {"Syntaxhervorhebung", "CSV und TSV als Tabelle", "Eigene Grammatiken"},
        {"Automatisch nach Updates suchen", "Updates automatisch laden und installieren", "Jetzt suchen"},
    }};
    return keys[static_cast<std::size_t>(page)];
}

std::vector<SettingsPage> visible(bool updaterAvailable) {
    std::vector<SettingsPage> pages(allPages.begin(), allPages.end());
    if (!updaterAvailable) std::erase(pages, SettingsPage::updates);
    return pages;
}

SettingsPage resolved(SettingsPage page, bool updaterAvailable) {
    const auto shown = visible(updaterAvailable);
    return std::ranges::find(shown, page) != shown.end() ? page : SettingsPage::general;
}

}  // namespace zorvik::appshell::SettingsPages
