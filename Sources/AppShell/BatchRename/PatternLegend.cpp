#include "AppShell/BatchRename/PatternLegend.h"

#include "Commands/Localization.h"

namespace zorvik::appshell::PatternLegend {

std::string_view rawValue(PlaceholderKind kind) {
    switch (kind) {
    case PlaceholderKind::name: return "name";
    case PlaceholderKind::ext: return "ext";
    case PlaceholderKind::counter: return "counter";
    case PlaceholderKind::parent: return "parent";
    case PlaceholderKind::date: return "date";
    case PlaceholderKind::time: return "time";
    }
    return "name";
}

const std::vector<Entry>& entries() {
    static const std::vector<Entry> table{
        {"[N]", PlaceholderKind::name, "Urlaub.jpg", "Urlaub"},
        {"[E]", PlaceholderKind::ext, "Urlaub.jpg", "jpg"},
        {"[C]", PlaceholderKind::counter, "Urlaub.jpg", "1"},
        {"[P]", PlaceholderKind::parent, "Urlaub.jpg", "Bilder"},
        {"[d]", PlaceholderKind::date, "Urlaub.jpg", "2026-09-08"},
        {"[t]", PlaceholderKind::time, "Urlaub.jpg", "14-05-09"},
    };
    return table;
}

std::string meaning(PlaceholderKind kind) {
    const char* german = "";
    switch (kind) {
    case PlaceholderKind::name:
        german = "Der Dateiname ohne Erweiterung; ein Ausschnitt als [N2-5], [N2-] oder [N-3]";
        break;
    case PlaceholderKind::ext: german = "Die Erweiterung ohne Punkt; Ausschnitte wie bei [N]"; break;
    case PlaceholderKind::counter:
        german = "Der Zähler aus Start, Schritt und Stellen; eigene Werte als [C3], [C1+2] oder [C1+2:3]";
        break;
    case PlaceholderKind::parent: german = "Der Name des Ordners, in dem die Datei liegt"; break;
    case PlaceholderKind::date: german = "Das Änderungsdatum, Vorgabe yyyy-MM-dd; eigenes Format als [d:yyyyMMdd]"; break;
    case PlaceholderKind::time: german = "Die Änderungszeit, Vorgabe HH-mm-ss; eigenes Format als [t:HHmm]"; break;
    }
    return commands::localized(commands::LocalizationValue(german));
}

}  // namespace zorvik::appshell::PatternLegend
