#include "PaneUI/PathBar/PathBarModel.h"

#include "Commands/Archives/ArchiveStatus.h"
#include "PaneUI/Themes/PaneUIText.h"

#include <cmath>

namespace zorvik::paneui::PathBarModel {

using commands::LocalizationValue;
using filekitcore::FSPath;

namespace {

const auto text = paneUIResolved;

std::string plain(long long value) { return std::to_string(value); }

// The stations of the components from index `from` on.
void appendComponents(Stations& stations, const FSPath& path, std::size_t from) {
    const auto& parts = path.components();
    for (std::size_t i = from; i < parts.size(); ++i) {
        std::vector<std::string> prefix(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        stations.push_back({parts[i], FSPath(path.endpoint(), std::move(prefix), path.isAbsolute())});
    }
}

}  // namespace

Stations components(const FSPath& path) {
    Stations stations;
    if (path.isAbsolute()) stations.push_back({"/", FSPath(path.endpoint(), {}, true)});
    appendComponents(stations, path, 0);
    return stations;
}

Stations components(const FSPath& path, const std::optional<FSPath>& root) {
    if (!root || !path.isDescendant(*root, true)) return components(path);
    Stations stations;
    // The path's own spelling of the components below the root, under the root's spelling.
    const auto& parts = path.components();
    const std::size_t n = root->components().size();
    for (std::size_t i = n; i < parts.size(); ++i) {
        std::vector<std::string> prefix = root->components();
        prefix.insert(prefix.end(), parts.begin() + static_cast<std::ptrdiff_t>(n),
                      parts.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        stations.push_back({parts[i], FSPath(path.endpoint(), std::move(prefix), path.isAbsolute())});
    }
    return stations;
}

Stations components(const FSPath& path, const FSPath& origin, const std::vector<FSPath>& outerOrigins,
                    const std::optional<FSPath>& root) {
    Stations stations;
    const auto parent = origin.parent();
    if (origin.isArchive() && !outerOrigins.empty() && parent) {
        const std::vector<FSPath> rest(outerOrigins.begin() + 1, outerOrigins.end());
        stations = components(*parent, outerOrigins.front(), rest, root);
    } else if (parent) {
        stations = components(*parent, root);
    }
    stations.push_back({origin.lastComponent().value_or("/"), FSPath(path.endpoint(), {}, true)});
    const auto& parts = path.components();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::vector<std::string> prefix(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        stations.push_back({parts[i], FSPath(path.endpoint(), std::move(prefix), true)});
    }
    return stations;
}

std::string resultsText(const std::string& title, const commands::SearchResultsSnapshot::Origin& origin,
                        bool incomplete) {
    using Kind = commands::SearchResultsSnapshot::Origin::Kind;
    std::string result;
    switch (origin.kind) {
        case Kind::search: result = text({"Suchergebnis: %@", {title}}); break;
        case Kind::compare: result = text({"Vergleich: %@", {title}}); break;
        case Kind::terminal: result = text({"Terminal: %lld Pfade", {plain(origin.found)}}); break;
    }
    if (incomplete) result += " · " + text("unvollständig");
    if (origin.kind == Kind::terminal && origin.missing >= 1) {
        result += " " + text({"(%lld nicht gefunden)", {plain(origin.missing)}});
    }
    return result;
}

std::string compareText(const std::string& title, bool incomplete) {
    return incomplete ? title + " · " + text("unvollständig") : title;
}

std::string watcherText(commands::WatcherStatus status) {
    switch (status) {
        case commands::WatcherStatus::events: return "inotify";
        case commands::WatcherStatus::polling: return text("⟳ Polling");
        case commands::WatcherStatus::unavailable: break;
    }
    return text("kein Watcher");
}

std::string percentText(double fraction) {
    const double scaled = fraction * 100;
    const long long p = std::isfinite(scaled) ? std::llround(scaled) : 0;
    return plain(p) + " %";
}

StatusLineText archiveStatusText(const commands::ArchiveStatus& status) {
    using Kind = commands::ArchiveStatus::Kind;
    switch (status.kind) {
    case Kind::indexing:
        if (status.fraction) return {text({"Archiv wird gelesen … %@", {percentText(*status.fraction)}}), true};
        if (status.entries >= 1) return {text({"Archiv wird gelesen … %@ Einträge", {plain(status.entries)}}), true};
        return {text("Archiv wird gelesen …"), true};
    case Kind::reading:
        if (status.fraction) return {text({"Eintrag wird gelesen … %@", {percentText(*status.fraction)}})};
        return {text("Eintrag wird gelesen …")};
    case Kind::changed: return {text("Archiv geändert – neu lesen")};
    case Kind::serverChanged: break;
    }
    return {text("Archiv auf dem Server geändert"), false, true};
}

std::string stagingText(const commands::ArchiveStagingStatus& status) {
    if (!status.fraction) return text({"„%@“ wird geladen …", {status.name}});
    return text({"„%@“ wird geladen … %@", {status.name, percentText(*status.fraction)}});
}

}  // namespace zorvik::paneui::PathBarModel
