// The three small file operations that do not go through the job queue: a new folder, a new empty
// file and renaming one entry in place. Each runs in the active pane as it was at the call, becomes
// an undo record of its own when the file system reported success, and answers the new path or the
// error for the caller to show.

#include "Commands/Archives/ArchiveGuard.h"
#include "Commands/Localization.h"
#include "Commands/Undo/UndoRecord.h"
#include "Commands/Undo/UndoStack.h"
#include "Commands/Workspace/WorkspaceStoreWork.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "FileOps/Engine/RenameStep.h"
#include "FileOps/Leftovers/LeftoverLedger.h"

namespace zorvik::commands {

using filekitcore::AnyError;
using filekitcore::EntryNameRules;
using filekitcore::FSPath;
using filekitcore::FSResult;

namespace {

PresentedError fileWorkError(std::string title, std::optional<std::int32_t> errnoValue = std::nullopt,
                       std::optional<FSPath> path = std::nullopt) {
    return PresentedError{std::move(title), errnoValue, std::move(path), std::nullopt};
}

PresentedError invalidName() { return fileWorkError(localized("Der Name ist ungültig."), EINVAL); }

// A failed creation: the errno when there is one, and the path a write error names, else the
// path that was to be created.
PresentedError creationFailure(std::string title, const AnyError& error, const FSPath& created) {
    const auto* write = error.as<filekitcore::WriteError>();
    return fileWorkError(std::move(title), error.errnoValue(), write ? write->path : created);
}

// Where a new entry of that name goes in the location, or why it cannot: a result list has no
// folder of its own, and the name must suit the disk and must not be one of the internal names.
std::expected<FSPath, PresentedError> newEntryPath(const FSLocation& location, const std::string& name,
                                                   const char* inList) {
    if (location.isVirtual()) return std::unexpected(fileWorkError(localized(inList)));
    if (!EntryNameRules::isValidEntryName(name) || EntryNameRules::isInternalName(name)) {
        return std::unexpected(invalidName());
    }
    return location.path.appending(name);
}

}  // namespace

PresentedError WorkspaceStore::shutdownError() {
    return fileWorkError(localized("Zorvik wird beendet."), ECANCELED);
}

// The common entrance: the window is not closing and the active tab takes writes.
std::optional<PresentedError> WorkspaceStore::refuseFileWork(WriteProtection kind, const PaneStore& active) {
    if (isShuttingDown_) return shutdownError();
    if (!active.stack().active().isWriteProtected()) return std::nullopt;
    const PaneStore& other = &active == left_.get() ? *right_ : *left_;
    post(status(kind, active.pane().location, other.pane().location));
    return entranceRefusal(kind);
}

void WorkspaceStore::markBackgroundTabsAt(const FSPath& folder) {
    const std::unordered_set<FSPath> folders{folder};
    left_->markBackgroundTabs(folders);
    right_->markBackgroundTabs(folders);
}

// What a successful creation leaves: its undo record, stale background tabs of the folder, the
// cursor on the new entry when its identity is known, and the pane read again.
void WorkspaceStore::finishCreation(const std::shared_ptr<PaneStore>& active, const FSPath& created, UndoRecord record,
                                    std::optional<filekitcore::FileID> cursorOn, FileWorkCompletion done) {
    pushUndo(std::move(record));
    if (auto parent = created.parent()) markBackgroundTabsAt(*parent);
    if (cursorOn) active->setCursor(CursorRow::item(*cursorOn));
    active->refresh();
    active->awaitListingSettledAfterOwnWrite([done = std::move(done), created] { done(created); });
}

void WorkspaceStore::makeDirectory(std::string name, FileWorkCompletion done) {
    const std::shared_ptr<PaneStore> active = pane(activeSide_);
    if (auto refused = refuseFileWork(WriteProtection::makeDirectory, *active)) return done(std::unexpected(*refused));
    auto path = newEntryPath(active->pane().location, name, "In einer Trefferliste lässt sich kein Ordner anlegen.");
    if (!path) return done(std::unexpected(path.error()));
    const FSPath created = *path;
    struct Made {
        FSResult<void> made;
        std::optional<filekitcore::FileID> id;
    };
    offMain(
        [fs = services_.fileSystem, created] {
            Made result{fs->makeDirectory(created), std::nullopt};
            if (result.made) {
                if (auto item = fs->stat(created)) result.id = item->id;
            }
            return result;
        },
        [active, created, name, done = std::move(done)](WorkspaceStore& store, Made result) mutable {
            if (!result.made) {
                return done(std::unexpected(
                    creationFailure(localized("Der Ordner konnte nicht angelegt werden."), result.made.error(), created)));
            }
            auto record = UndoRecord::single(localized(LocalizationValue("Neuer Ordner: %@", {name})),
                                             filekitcore::UndoStep::removeCreated(created, std::nullopt));
            store.finishCreation(active, created, std::move(record), result.id, std::move(done));
        });
}

void WorkspaceStore::makeFile(std::string name, FileWorkCompletion done) {
    const std::shared_ptr<PaneStore> active = pane(activeSide_);
    if (auto refused = refuseFileWork(WriteProtection::newFile, *active)) return done(std::unexpected(*refused));
    auto path = newEntryPath(active->pane().location, name, "In einer Trefferliste lässt sich keine Datei anlegen.");
    if (!path) return done(std::unexpected(path.error()));
    const FSPath created = *path;
    offMain(
        [fs = services_.fileSystem, ledger = services_.leftovers, created]() -> FSResult<filekitcore::CreatedFile> {
            auto result = fs->createExclusive(created);
            if (result) return result;
            // A file that was made but not finished is the ledger's to sweep; the user hears of
            // the write that failed.
            if (const auto* leftBehind = result.error().as<filekitcore::CreatedFileLeftBehind>()) {
                if (ledger) ledger->recordServerLeftover(*leftBehind);
                return std::unexpected(AnyError(leftBehind->underlying));
            }
            return result;
        },
        [active, created, name, done = std::move(done)](WorkspaceStore& store,
                                                        FSResult<filekitcore::CreatedFile> result) mutable {
            if (!result) {
                return done(std::unexpected(
                    creationFailure(localized("Die Datei konnte nicht angelegt werden."), result.error(), created)));
            }
            std::optional<filekitcore::FileID> id;
            if (result->identity) id = result->identity->id;
            auto record = UndoRecord::single(localized(LocalizationValue("Neue Datei: %@", {name})),
                                             filekitcore::UndoStep::removeCreated(created, result->identity));
            store.finishCreation(active, created, std::move(record), id, std::move(done));
        });
}

void WorkspaceStore::rename(const FileItem& item, std::string newName, FileWorkCompletion done) {
    const std::shared_ptr<PaneStore> active = pane(activeSide_);
    if (auto refused = refuseFileWork(WriteProtection::rename, *active)) return done(std::unexpected(*refused));
    // The name sheet keeps internal names out; here only what the disk cannot take is refused.
    if (!EntryNameRules::isValidEntryName(newName)) return done(std::unexpected(invalidName()));
    const FSPath source = active->path(item);
    const FSPath target = source.parent().value_or(source.root()).appending(newName);
    // File names are bytes: another spelling of the same text (letter case, composed or decomposed
    // characters) is another name and a real rename.
    if (newName == item.name) return done(target);

    struct Renamed {
        FSResult<void> renamed;
        std::optional<filekitcore::EntryIdentity> landed;
    };
    offMain(
        [fs = services_.fileSystem, source, target] {
            Renamed result{fileops::RenameStep::relocate(source, target, *fs), std::nullopt};
            if (result.renamed) {
                if (auto entry = fs->stat(target)) result.landed = filekitcore::EntryIdentity::of(*entry);
            }
            return result;
        },
        [active, source, target, done = std::move(done)](WorkspaceStore& store, Renamed result) mutable {
            const FSPath folder = source.parent().value_or(source.root());
            if (!result.renamed) {
                const AnyError& error = result.renamed.error();
                if (const auto* stranded = error.as<fileops::RenameStepError>()) {
                    store.markBackgroundTabsAt(folder);
                    active->refresh();
                    active->awaitListingSettled([done = std::move(done), e = *stranded] {
                        done(std::unexpected(
                            fileWorkError(localized("Der Eintrag liegt unter einem Zwischennamen."), e.code, e.intermediate)));
                    });
                    return;
                }
                const auto code = error.errnoValue();
                return done(std::unexpected(fileWorkError(localized("Der Eintrag konnte nicht umbenannt werden."), code,
                                                    code == ENOENT ? source : target)));
            }
            store.pushRenameUndo(source, target, result.landed);
            store.markBackgroundTabsAt(folder);
            store.settleRename(source, target, active, [done = std::move(done), target] { done(target); });
        });
}

void WorkspaceStore::pushRenameUndo(const FSPath& from, const FSPath& to,
                                    std::optional<filekitcore::EntryIdentity> landed) {
    const std::string oldName = from.lastComponent().value_or(from.posix());
    pushUndo(UndoRecord::single(localized(LocalizationValue("Umbenennen: %@", {oldName})),
                                filekitcore::UndoStep::moveBack(to, from, std::move(landed))));
}

// Both panes' result lists follow the new name; a pane showing a folder reads it again.
void WorkspaceStore::settleRename(const FSPath& from, const FSPath& to, const std::shared_ptr<PaneStore>& active,
                                  std::function<void()> done) {
    const std::vector<std::pair<FSPath, FSPath>> pairs{{from, to}};
    left_->renameEntries(pairs);
    right_->renameEntries(pairs);
    if (active->pane().location.isVirtual()) return done();
    active->refresh();
    active->awaitListingSettled(std::move(done));
}

}  // namespace zorvik::commands
