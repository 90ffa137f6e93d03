#pragma once
// The window's tab layout as saved at quit and restored at the next launch: plain values holding
// path texts and indexes, with their JSON form, the lenient reading of that form and the clean-up
// of a decoded snapshot against the file system.
//
// Decoding fails only for what is needed to rebuild the panes; malformed optional members are
// dropped, and the lists that refer to a pane's tabs are normalised against its tab list.

#include "Commands/PaneSide.h"
#include "Commands/Workspace/SavedServerTab.h"
#include "Commands/Pane/SortSpec.h"
#include "Commands/TransientStatus.h"
#include "FileKitCore/Text/DecodingError.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::filekitcore {
class FSPath;
}

namespace zorvik::commands {

struct ArchiveLocationSnapshot {
    std::string archiveFile;          // absolute local path of the archive file
    std::vector<std::string> inside;  // the folder inside the archive, outermost first

    bool operator==(const ArchiveLocationSnapshot&) const = default;
};

struct ArchiveTabSnapshot {
    std::int64_t tab = 0;  // index into the pane's tabs (the folder holding the archive file)
    ArchiveLocationSnapshot archive;

    bool operator==(const ArchiveTabSnapshot&) const = default;
};

struct PaneSnapshot {
    std::vector<std::string> tabs;  // local tabs in tab-bar order, as folder path texts
    std::int64_t activeTab = 0;
    SortSpec sort;
    std::optional<SortKey> extendedSortKey;
    std::optional<std::vector<std::int64_t>> writeProtectedTabs;
    std::optional<std::vector<ArchiveTabSnapshot>> archiveTabs;
    std::optional<std::vector<ServerTabSnapshot>> serverTabs;
    std::optional<std::int64_t> activeServerTab;
    std::optional<bool> onlyServerTabs;

    // Valid indexes only, without repeats, ascending; none when nothing is left.
    static std::optional<std::vector<std::int64_t>> protectedIndices(const std::optional<std::vector<std::int64_t>>& list,
                                                                     std::size_t tabCount);
    // Valid tab, absolute archive file, clean inside components; first entry per tab; ascending.
    static std::optional<std::vector<ArchiveTabSnapshot>> archiveEntries(
        const std::optional<std::vector<ArchiveTabSnapshot>>& list, std::size_t tabCount);
    // 0 <= before <= localCount, restorable, SMB or an absolute SFTP path; stable by `before`.
    static std::optional<std::vector<ServerTabSnapshot>> serverEntries(
        const std::optional<std::vector<ServerTabSnapshot>>& list, std::size_t localCount);

    nlohmann::ordered_json encode() const;
    static std::expected<PaneSnapshot, filekitcore::DecodingError> decode(const nlohmann::json& json);

    bool operator==(const PaneSnapshot&) const = default;
};

struct WorkspaceSnapshot {
    static constexpr std::size_t maximumLocalTerminalTabs = 7;

    PaneSnapshot left;
    PaneSnapshot right;
    PaneSide activeSide = PaneSide::left;
    std::optional<PaneSide> quickViewSide;
    std::optional<PaneSide> editorSide;
    std::optional<std::int64_t> droppedRemoteTabs;
    std::optional<std::vector<std::string>> localTerminalTabs;

    WorkspaceSnapshot() = default;
    // Stores the fields as given, except that the terminal folders are filtered and capped.
    WorkspaceSnapshot(PaneSnapshot left, PaneSnapshot right, PaneSide activeSide,
                      std::optional<PaneSide> quickViewSide = std::nullopt,
                      std::optional<PaneSide> editorSide = std::nullopt,
                      std::optional<std::int64_t> droppedRemoteTabs = std::nullopt,
                      std::optional<std::vector<std::string>> localTerminalTabs = std::nullopt);

    // Both panes on `home`, sorted by name ascending, the left one active.
    static WorkspaceSnapshot initial(const filekitcore::FSPath& home);
    // Absolute texts without NUL, in order, at most seven; none when nothing is left.
    static std::optional<std::vector<std::string>> terminalFolders(const std::optional<std::vector<std::string>>& list);

    // After a restore: how many server tabs were left out, for 8 seconds; none when none were.
    std::optional<TransientStatus> droppedRemoteTabsNotice() const;

    using Reachability = std::function<bool(const filekitcore::FSPath&)>;
    // Drops the tab folders that fail `isReachable` and re-maps every index into the tab lists;
    // a pane left without a tab gets `fallback`.
    WorkspaceSnapshot sanitized(const Reachability& isReachable, const filekitcore::FSPath& fallback) const;

    nlohmann::ordered_json encode() const;
    static std::expected<WorkspaceSnapshot, filekitcore::DecodingError> decode(const nlohmann::json& json);
    // The snapshot as it can be stored: the stored text is UTF-8, but folder names are bytes. A
    // tab, terminal folder or server folder whose path is not UTF-8 becomes its nearest ancestor
    // that is; an archive location keeps the components up to the first one that is not; an
    // archive file that is not UTF-8 leaves its tab on the folder; a bad title gets replacement
    // characters; a server tab whose address is not UTF-8 is dropped and counted as dropped, and
    // the selected server tab is remapped. `replaced` tells how many items were changed.
    WorkspaceSnapshot storable(std::size_t& replaced) const;
    // The stored form of `storable()`: one line, members in field order, slashes unescaped.
    std::optional<std::string> encodedText() const;
    static std::expected<WorkspaceSnapshot, filekitcore::DecodingError> decodeText(std::string_view text);

    bool operator==(const WorkspaceSnapshot&) const = default;

private:
    static PaneSnapshot sanitize(const PaneSnapshot& pane, const Reachability& isReachable,
                                 const filekitcore::FSPath& fallback);
};

}  // namespace zorvik::commands
