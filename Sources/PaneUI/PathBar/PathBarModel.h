#pragma once
// The stations of a path bar's breadcrumb and the texts of the bar, as pure functions.
//
// A station is one folder the user can click to go to. Below a volume root the breadcrumb starts
// after the root (the volume pop-up stands for it); inside archives it runs through every
// enclosing archive, from the outermost file system inwards.

#include "Commands/Pane/PaneStoreTypes.h"
#include "Commands/Pane/SearchResultsSnapshot.h"
#include "FileKitCore/Paths/FSPath.h"

#include <optional>
#include <string>
#include <vector>

namespace zorvik::commands {
struct ArchiveStatus;
struct ArchiveStagingStatus;
}  // namespace zorvik::commands

namespace zorvik::paneui {

struct PathBarStation {
    std::string title;  // the component's bytes; the display replaces bad UTF-8
    filekitcore::FSPath path;

    bool operator==(const PathBarStation&) const = default;
};

namespace PathBarModel {

using Stations = std::vector<PathBarStation>;

// "/" for an absolute path, then one station per component.
Stations components(const filekitcore::FSPath& path);
// Below `root` (a volume root): one station per component after the root's; the full breadcrumb
// when there is no root or the path does not lie at or below it.
Stations components(const filekitcore::FSPath& path, const std::optional<filekitcore::FSPath>& root);
// The stations in front of the innermost archive, the archive's own station (its root) and one
// per component of `path`. `outerOrigins` are the origins of the enclosing archives, innermost
// first.
Stations components(const filekitcore::FSPath& path, const filekitcore::FSPath& origin,
                    const std::vector<filekitcore::FSPath>& outerOrigins,
                    const std::optional<filekitcore::FSPath>& root);

// "Suchergebnis: …", "Vergleich: …" or "Terminal: N Pfade", with " · unvollständig" and, for a
// terminal list with missing paths, " (N nicht gefunden)". Plain integers.
std::string resultsText(const std::string& title, const commands::SearchResultsSnapshot::Origin& origin,
                        bool incomplete);
// The compare title, with " · unvollständig" when incomplete.
std::string compareText(const std::string& title, bool incomplete);
// What the watcher dot says.
std::string watcherText(commands::WatcherStatus status);
// f × 100 rounded half away from zero, " %".
std::string percentText(double fraction);
// The archive status line and whether it offers cancel.
struct StatusLineText {
    std::string text;
    bool showsCancel = false;
    bool showsReload = false;
    bool operator==(const StatusLineText&) const = default;
};
StatusLineText archiveStatusText(const commands::ArchiveStatus& status);
std::string stagingText(const commands::ArchiveStagingStatus& status);

}  // namespace PathBarModel
}  // namespace zorvik::paneui
