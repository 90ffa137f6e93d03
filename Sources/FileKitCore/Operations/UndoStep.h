#pragma once
// How to reverse what one executed row did, with the identities that prove at undo time
// that the entries involved are still the ones the row left behind. An absent identity
// means none could be captured; the entry then cannot be proved unchanged.

#include "FileKitCore/Paths/EntryIdentity.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <variant>

namespace zorvik::filekitcore {

struct UndoStep {
    // The row moved or renamed an entry from `to` to `from`: move it back.
    struct MoveBack {
        FSPath from;
        FSPath to;
        std::optional<EntryIdentity> landed;  // the entry's identity where it landed
        bool operator==(const MoveBack&) const = default;
    };
    // The row trashed the entry at `original`; it now lies at `trashURL`.
    struct RestoreFromTrash {
        FSPath trashURL;
        FSPath original;
        std::optional<EntryIdentity> landed;  // its identity in the trash
        bool operator==(const RestoreFromTrash&) const = default;
    };
    // The row replaced the entry at `over` after setting the old one aside at `backup`.
    struct RestoreBackup {
        FSPath backup;
        FSPath over;
        std::optional<EntryIdentity> identity;  // of the set-aside entry
        std::optional<EntryIdentity> landed;    // of the entry the row wrote at `over`
        bool operator==(const RestoreBackup&) const = default;
    };
    // A move that stopped half-way: copied to `copy`, but `source` was not removed.
    // Reversing removes the copy and puts a set-aside entry at `backup` back; `source` stays.
    struct RevertHalfMove {
        FSPath copy;
        FSPath source;
        std::optional<EntryIdentity> identity;  // of the copy as written
        std::optional<EntryIdentity> original;  // of the entry at `source` when the move stopped
        std::optional<FSPath> backup;           // where the entry the copy replaced was set aside
        bool operator==(const RevertHalfMove&) const = default;
    };
    // The row created an entry at `path`: remove it.
    struct RemoveCreated {
        FSPath path;
        std::optional<EntryIdentity> identity;  // the identity it was created with
        bool operator==(const RemoveCreated&) const = default;
    };
    // The row removed a folder at `path`: create it again, and once its entries are back give it
    // the modification time it had, when that is known.
    struct RecreateDirectory {
        FSPath path;
        std::optional<FileTimestamp> modified;
        bool operator==(const RecreateDirectory&) const = default;
    };

    // The alternatives' order is the discriminator of the hash.
    std::variant<MoveBack, RestoreFromTrash, RestoreBackup, RevertHalfMove, RemoveCreated, RecreateDirectory>
        value;

    static UndoStep moveBack(FSPath from, FSPath to, std::optional<EntryIdentity> landed) {
        return UndoStep{MoveBack{std::move(from), std::move(to), std::move(landed)}};
    }
    static UndoStep restoreFromTrash(FSPath trashURL, FSPath original, std::optional<EntryIdentity> landed) {
        return UndoStep{RestoreFromTrash{std::move(trashURL), std::move(original), std::move(landed)}};
    }
    static UndoStep restoreBackup(FSPath backup, FSPath over, std::optional<EntryIdentity> identity,
                                  std::optional<EntryIdentity> landed) {
        return UndoStep{RestoreBackup{std::move(backup), std::move(over), std::move(identity), std::move(landed)}};
    }
    static UndoStep revertHalfMove(FSPath copy, FSPath source, std::optional<EntryIdentity> identity,
                                   std::optional<EntryIdentity> original, std::optional<FSPath> backup) {
        return UndoStep{RevertHalfMove{std::move(copy), std::move(source), std::move(identity), std::move(original),
                                       std::move(backup)}};
    }
    static UndoStep removeCreated(FSPath path, std::optional<EntryIdentity> identity) {
        return UndoStep{RemoveCreated{std::move(path), std::move(identity)}};
    }
    static UndoStep recreateDirectory(FSPath path, std::optional<FileTimestamp> modified = std::nullopt) {
        return UndoStep{RecreateDirectory{std::move(path), modified}};
    }

    // The set-aside copy this step keeps: the `backup` of a `restoreBackup` or of a
    // `revertHalfMove` (which may have none); none for every other case.
    std::optional<FSPath> backup() const;

    bool operator==(const UndoStep&) const = default;
};

}  // namespace zorvik::filekitcore

// The case's position, then the payload fields in order; absent optionals hash
// differently from present ones.
template <>
struct std::hash<zorvik::filekitcore::UndoStep> {
    std::size_t operator()(const zorvik::filekitcore::UndoStep& step) const noexcept;
};
