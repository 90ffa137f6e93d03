// The command palette's ranking on every keystroke: twenty queries typed letter by letter over
// 600 items (commands, settings and 500 visited folders) and over 5,000 folder paths with
// umlauts, against `fzf --filter QUERY` over the same lines, one process per query.
// Usage: PaletteBench

#include "BenchSupport.h"

#include "PaneUI/Palette/PaletteMatcher.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace zorvik::paneui;

namespace {

const std::vector<std::string> words{
    "Projekte", "Dokumente", "Bilder", "Musik", "Videos", "Downloads", "Archiv", "Berichte", "Rechnungen",
    "Steuer", "Urlaub", "Familie", "Arbeit", "Kunden", "Angebote", "Vorlagen", "Entwürfe", "Präsentationen",
    "Übersetzungen", "Größen", "Köln", "München", "Zürich", "Müller", "Schäfer", "Bäckerei", "Grüße", "web",
    "src", "build", "tests", "docs", "assets", "config", "scripts", "tools", "vendor", "release", "backup",
    "2023", "2024", "alt", "neu", "final", "entwurf", "intern", "extern", "privat", "gemeinsam", "öffentlich"};

const std::vector<std::string> commandTitles{
    "Neuer Ordner", "Neue Datei", "Kopieren", "Verschieben", "Umbenennen", "Mehrfach umbenennen",
    "In den Papierkorb legen", "Endgültig löschen", "Bearbeiten", "Extern bearbeiten", "Übersicht",
    "Öffnen mit", "Als ZIP sichern", "Im Dateimanager zeigen", "Vollen Pfad kopieren", "Namen kopieren",
    "Relativen Pfad kopieren", "Vorschau ein/aus", "Tiefe Suche", "Filter ein/aus", "Markierung umkehren",
    "Alles markieren", "Nichts markieren", "Nach Muster markieren", "Nach Muster entmarkieren",
    "Übergeordneter Ordner", "Zurück", "Vorwärts", "Volumes links", "Volumes rechts", "Mit Server verbinden",
    "Schnell verbinden", "Vom Server trennen", "Als Server-Ort sichern", "Nach Name sortieren",
    "Nach Art sortieren", "Nach Endung sortieren", "Nach Größe sortieren", "Nach Datum sortieren",
    "Nach Pfad sortieren", "Absteigend sortieren", "Versteckte Einträge zeigen", "Funktionsleiste ein/aus",
    "Endungsspalte ein/aus", "Terminal ein/aus", "Terminal fokussieren", "Terminal leeren",
    "Im Terminal öffnen", "Nächster Terminal-Tab", "Voriger Terminal-Tab", "Neuer Terminal-Tab",
    "Aufträge zeigen", "Hilfe", "Befehlspalette", "Neu laden", "Vergleichen", "Synchronisieren",
    "Prüfsumme berechnen", "Verknüpfung anlegen", "Rechte ändern"};

const std::vector<std::string> queries{
    "ord", "neu ord", "proj web", "müll", "kopier", "termin", "sort gr", "server", "dok 2024", "bild urlaub",
    "einst", "vorschau", "zür", "schäf", "pj", "src build", "rech steuer", "über", "umben", "archiv alt"};

std::string path(std::mt19937& random, int depth) {
    std::string p = "/home/anna";
    for (int i = 0; i < depth; ++i) p += "/" + words[random() % words.size()];
    return p;
}

PaletteItem folder(const std::string& p) {
    PaletteItem item;
    item.kind = PaletteItemKind::folder;
    item.id = p;
    item.title = p.substr(p.rfind('/') + 1);
    item.detail = "~" + p.substr(std::string("/home/anna").size());
    return item;
}

std::vector<PaletteItem> mixedItems() {
    std::vector<PaletteItem> items;
    for (const std::string& title : commandTitles) {
        PaletteItem item;
        item.kind = PaletteItemKind::command;
        item.id = title;
        item.title = title;
        item.keyHint = "⌘K";
        items.push_back(item);
    }
    const char* settings[][2] = {{"Allgemein", "general"}, {"Dateien", "files"}, {"Tastatur", "keyboard"},
                                 {"Terminal", "terminal"}, {"Vorschau", "preview"}, {"Darstellung", "appearance"},
                                 {"Versteckte Dateien zeigen", "hidden"}, {"Funktionsleiste zeigen", "function bar"},
                                 {"Besuchte Ordner merken", "visits"}, {"Thema", "theme"}};
    for (int i = 0; i < 40; ++i) {
        PaletteItem item;
        item.kind = PaletteItemKind::setting;
        item.title = std::string(settings[i % 10][0]) + (i >= 10 ? " " + std::to_string(i) : "");
        item.id = item.title;
        item.searchTerms = {settings[i % 10][1], "einstellungen", "settings"};
        items.push_back(item);
    }
    std::mt19937 random(7);
    for (int i = 0; i < 500; ++i) items.push_back(folder(path(random, 2 + static_cast<int>(random() % 4))));
    return items;
}

std::vector<PaletteItem> manyFolders() {
    std::vector<PaletteItem> items;
    std::mt19937 random(13);
    for (int i = 0; i < 5000; ++i) items.push_back(folder(path(random, 2 + static_cast<int>(random() % 5))));
    return items;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

struct Timings {
    std::vector<double> keystrokes;  // one rank() per typed prefix
    std::vector<double> queries;     // one rank() for each whole query
};

Timings rankTimings(const std::vector<PaletteItem>& items) {
    Timings t;
    auto strength = [](const std::string& id) { return static_cast<double>(id.size() % 7); };
    std::size_t kept = 0;
    for (int round = 0; round < 5; ++round) {
        for (const std::string& q : queries) {
            for (std::size_t n = 1; n <= q.size(); ++n) {
                // A prefix that ends inside a multi-byte letter is not a keystroke.
                if (n < q.size() && (static_cast<unsigned char>(q[n]) & 0xC0) == 0x80) continue;
                const std::string typed = q.substr(0, n);
                t.keystrokes.push_back(zorvik::bench::secondsOf([&] {
                    kept += PaletteMatcher::rank(typed, items, strength).size();
                }));
            }
            t.queries.push_back(zorvik::bench::secondsOf([&] { kept += PaletteMatcher::rank(q, items, strength).size(); }));
        }
    }
    if (kept == 0) std::printf("no matches at all\n");
    return t;
}

// One fzf process per query over the items' lines (folders by path, others by title).
std::vector<double> fzfTimings(const std::vector<PaletteItem>& items, const std::string& file) {
    {
        std::ofstream out(file);
        for (const PaletteItem& item : items) out << (item.kind == PaletteItemKind::folder ? item.id : item.title) << '\n';
    }
    std::vector<double> times;
    for (int round = 0; round < 3; ++round) {
        for (const std::string& q : queries) {
            int status = 0;
            const std::string command = "fzf --filter '" + q + "' < '" + file + "' > /dev/null 2>&1";
            times.push_back(zorvik::bench::secondsOf([&] { status = std::system(command.c_str()); }));
            // 1 is "no match", a normal answer.
            if (status != 0 && status != 256) return {};
        }
    }
    return times;
}

void report(const char* name, const std::vector<PaletteItem>& items) {
    const Timings ours = rankTimings(items);
    const std::string file = "/tmp/zorvik-palette-bench-" + std::to_string(::getpid()) + ".txt";
    const std::vector<double> theirs = fzfTimings(items, file);
    std::remove(file.c_str());
    const double p50 = percentile(ours.keystrokes, 0.5), p99 = percentile(ours.keystrokes, 0.99);
    std::printf("%s (%zu items): rank per keystroke p50 %.3f ms, p99 %.3f ms; whole query p50 %.3f ms\n", name,
                items.size(), p50 * 1e3, p99 * 1e3, percentile(ours.queries, 0.5) * 1e3);
    if (theirs.empty()) {
        std::printf("  fzf unavailable (scripts/bootstrap bench installs it)\n");
        return;
    }
    const double fzf50 = percentile(theirs, 0.5), fzf99 = percentile(theirs, 0.99);
    std::printf("  fzf --filter per query p50 %.3f ms, p99 %.3f ms\n", fzf50 * 1e3, fzf99 * 1e3);
    std::printf("  ratio rank / fzf --filter: p50 %.3fx, p99 %.3fx\n", p50 / fzf50, p99 / fzf99);
}

}  // namespace

int main() {
    report("commands, settings, folders", mixedItems());
    report("folder paths with umlauts", manyFolders());
    return 0;
}
