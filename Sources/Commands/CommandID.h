#pragma once
// The name of a command: the one key of a command in the registry, the key map, the key
// map file and every report about a command.
//
// Any text makes a CommandID; a text that is not one of the identifiers listed below is a
// legal value that names no command. Equality and hashing are those of the raw bytes.

#include <nlohmann/json_fwd.hpp>

#include <compare>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <unordered_set>

namespace zorvik::filekitcore {
struct DecodingError;
}

// Every identifier the system defines, grouped by the command set behind it.
#define ZORVIK_COMMAND_IDS(X)                                                                       \
    /* navigation */                                                                                 \
    X(cursorUp) X(cursorDown) X(cursorHome) X(cursorEnd) X(pageUp) X(pageDown) X(enter) X(parent)    \
    X(back) X(forward) X(reload) X(switchPane) X(newTab) X(closeTab) X(toggleTabLock) X(nextTab)     \
    X(toggleHiddenEntries) X(quickLook) X(edit) X(editExternally)                                    \
    /* marking */                                                                                    \
    X(markToggleAdvance) X(markToggle) X(markToggleUp) X(markToggleDown) X(markAll) X(markNone)      \
    X(markInvert) X(markByPattern) X(unmarkByPattern)                                                \
    /* transfer */                                                                                   \
    X(copy) X(move) X(trash) X(deletePermanently)                                                    \
    /* edit */                                                                                       \
    X(makeDirectory) X(newFile) X(rename)                                                            \
    /* undo */                                                                                       \
    X(undo)                                                                                          \
    /* view */                                                                                       \
    X(toggleQuickView) X(toggleEditorFullWidth) X(focusListFromEditor) X(saveEditor) X(sortByName)   \
    X(sortByKind) X(sortByExtension) X(sortBySize) X(sortByDate) X(sortByPath) X(toggleSortDescending) \
    X(toggleExtensionColumn)                                                                         \
    /* open */                                                                                       \
    X(openWith) X(openAsArchive) X(openInDefaultApp) X(revealInFinder)                               \
    /* path copy */                                                                                  \
    X(copyFullPath) X(copyName) X(copyRelativePath)                                                  \
    /* folder compare */                                                                             \
    X(compareFolders) X(endCompare) X(recompare) X(syncCompared) X(compareGroupToTab)                \
    X(setDirectionToRight) X(setDirectionToLeft) X(clearDirection) X(nextDifference)                 \
    X(previousDifference)                                                                            \
    /* ZIP packing */                                                                                \
    X(saveAsZip)                                                                                     \
    /* main window */                                                                                \
    X(toggleFunctionBar) X(volumesLeft) X(volumesRight) X(toggleFilter) X(previewAsText)             \
    X(previewAsHex) X(toggleTerminal) X(focusTerminal) X(clearTerminal) X(openInTerminal)            \
    X(selectNextTerminalTab) X(selectPreviousTerminalTab) X(newTerminalTab)                          \
    X(insertNamesIntoTerminal) X(insertPathsIntoTerminal) X(commandPalette)                          \
    /* search, batch rename, help, job queue */                                                      \
    X(deepSearch) X(batchRename) X(help) X(showJobs)                                                 \
    /* servers */                                                                                    \
    X(connectToServer) X(quickConnect) X(disconnectFromServer) X(connectToServerMenu)                \
    X(saveAsServerPlace)

namespace zorvik::commands {

struct CommandID {
    std::string rawValue;

    CommandID() = default;
    explicit CommandID(std::string raw) : rawValue(std::move(raw)) {}

    bool operator==(const CommandID&) const = default;
    // Byte order of the raw values; for stable listings only.
    auto operator<=>(const CommandID&) const = default;

    // A bare JSON string holding the raw value.
    nlohmann::json encode() const;
    static std::expected<CommandID, filekitcore::DecodingError> decode(const nlohmann::json& json);

    // One constant per identifier; its raw value is its own name.
#define ZORVIK_DECLARE_COMMAND_ID(name) static const CommandID name;
    ZORVIK_COMMAND_IDS(ZORVIK_DECLARE_COMMAND_ID)
#undef ZORVIK_DECLARE_COMMAND_ID

    // Every identifier above: the only rule for whether a text names a command.
    static const std::unordered_set<CommandID>& known();
    // Commands that may run on an explicit list of items instead of the pane's selection.
    static const std::unordered_set<CommandID>& acceptingExplicitTarget();
    // Commands that cannot work on a side that shows the preview or the editor.
    static const std::unordered_set<CommandID>& disabledDuringQuickView();
};

// Inline, so that every file that sees the declarations has them initialised before its own
// static objects.
#define ZORVIK_DEFINE_COMMAND_ID(name) inline const CommandID CommandID::name{#name};
ZORVIK_COMMAND_IDS(ZORVIK_DEFINE_COMMAND_ID)
#undef ZORVIK_DEFINE_COMMAND_ID

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::CommandID> {
    std::size_t operator()(const zorvik::commands::CommandID& id) const noexcept {
        return std::hash<std::string>{}(id.rawValue);
    }
};
