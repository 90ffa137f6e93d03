#pragma once
// One entry of the command table, and the snapshot of the window that its test and its action see.
//
// A command decides whether it can run from the context alone, so that a menu, the palette, the
// function-key bar and a key chord all reach the same decision. Its action runs on the main thread
// with the context and the window's workspace store and reports its end, once, through a
// completion (also on the main thread); after any wait it must not assume that the panes still
// match the context.

#include "Commands/CommandID.h"
#include "Commands/Compare/CompareCommandState.h"
#include "Commands/Keymap/KeyChord.h"
#include "Commands/Localization.h"
#include "Commands/Pane/PaneState.h"
#include "FileKitCore/AnyError.h"
#include "FileKitCore/FileSystem.h"
#include "FileOps/Planning/ListedIdentity.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zorvik::commands {

class WorkspaceStore;

struct CommandContext {
    PaneState source;  // the active tab of the active side
    PaneState target;  // the active tab of the other side
    std::vector<filekitcore::FileItem> effectiveSelection;
    filekitcore::FSCapabilities capabilities;
    bool undoAvailable = false;
    bool quickViewOnActiveSide = false;
    bool sourceTabIsWriteProtected = false;
    bool targetTabIsWriteProtected = false;
    std::optional<std::vector<filekitcore::FileItem>> explicitTarget;
    bool editorIsOpen = false;
    bool editorHasDocument = false;  // a document is open in it, not a card
    bool editorOnActiveSide = false;
    std::optional<CompareCommandState> compare;
    bool sourceShowsTypingPreview = false;
    bool targetShowsTypingPreview = false;
    bool sourceShowsConnectionCard = false;
    bool targetShowsConnectionCard = false;

    // What a command acts on: nothing when the source listing failed; else the explicit items;
    // else nothing while marks are still arriving; else the pane's own effective selection.
    static std::vector<filekitcore::FileItem> selection(
        const PaneState& source, const std::optional<std::vector<filekitcore::FileItem>>& explicitItems,
        bool marksInFlight);

    // The only explicit item, or without explicit items the source's cursor item.
    std::optional<filekitcore::FileItem> singleTarget() const;
    // The paths of the effective selection, in order (a result list gives its hits' paths).
    std::vector<filekitcore::FSPath> sourcePaths() const;
    // The paths of the target pane's own effective selection; empty when its listing failed.
    std::vector<filekitcore::FSPath> targetPaths() const;
    // Whether every path of sourcePaths() is on this machine (true for none), without making them:
    // outside a result list every entry lies in the listed folder.
    bool sourcesAreLocal() const;
    // Whether targetPaths() holds a path.
    bool hasTargetPaths() const { return !target.listing.isFailed() && target.hasEffectiveSelection(); }
    // For each selected item, its path and its identity as listed (a later item wins a path).
    std::unordered_map<filekitcore::FSPath, fileops::ListedIdentity> listedIdentities() const;
    // The same keyed by `paths`, the sourcePaths() already made (one per selected entry, in order).
    std::unordered_map<filekitcore::FSPath, fileops::ListedIdentity> listedIdentities(
        const std::vector<filekitcore::FSPath>& paths) const;
};

using CommandResult = std::expected<void, filekitcore::AnyError>;
using CommandCompletion = std::function<void(CommandResult)>;

struct Command {
    CommandID id;
    // The name in the palette, the key map editor, function-key tiles and refusal texts;
    // resolved to text when shown.
    LocalizedStringResource title;
    // The wording for menus; menus show `title` without one.
    std::optional<LocalizedStringResource> menuTitle;
    // Descriptive only: the active chords come from the key map.
    std::optional<KeyChord> defaultBinding;
    // Cheap, without side effects; reads the context only.
    std::function<bool(const CommandContext&)> isEnabled;
    // Only the workspace store calls it; `done` runs once when the action has ended. None while
    // the part of the window that carries the command out does not exist yet: such a command is
    // listed (menus and tiles show it, disabled) but never enabled, and its keys do nothing.
    std::function<void(const CommandContext&, WorkspaceStore&, CommandCompletion done)> run;

    const LocalizedStringResource& shownMenuTitle() const { return menuTitle ? *menuTitle : title; }
    bool hasHandler() const { return static_cast<bool>(run); }
    // Whether the command may run in the context: it has a handler and its test allows it.
    bool isEnabledIn(const CommandContext& context) const { return run && isEnabled && isEnabled(context); }
};

}  // namespace zorvik::commands
