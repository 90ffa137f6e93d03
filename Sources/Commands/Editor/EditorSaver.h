#pragma once
// The editor's only way to a file's bytes: reading a file for the editor with its size limit, and
// writing the editor's bytes back safely through a temporary file beside the target, with
// detection of changes made by others, owner, group and mode carried over, hard links guarded and
// one commit step. Every save ends in one SaveOutcome; it never fails.
//
// All operations block: run them on a worker. They run in the given task context (its stop token
// is checked per chunk read); work on servers and archives runs in the `job` request lane.

#include "Commands/Editor/EditorPrompting.h"
#include "Commands/Editor/LoadedFile.h"
#include "FileKitCore/AnyError.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Operations/Writing.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileOwnership.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace zorvik::filekitcore {
class FileSystem;
}

namespace zorvik::commands {

class SaveLeftovers;

// The outcome of a save: saved (with the file's identity now), a conflict (with the file as it
// is now, or none when it is gone, unreadable or a folder; nothing was written), or refused.
struct SaveOutcome {
    enum class Kind : std::uint8_t { saved, conflict, refused };
    Kind kind = Kind::refused;
    std::optional<FileIdentity> identity;  // saved
    std::optional<LoadedFile> current;     // conflict
    SaveRefusal refusal;                   // refused

    static SaveOutcome saved(FileIdentity identity) { return {Kind::saved, std::move(identity), {}, {}}; }
    static SaveOutcome conflict(std::optional<LoadedFile> current) { return {Kind::conflict, {}, std::move(current), {}}; }
    static SaveOutcome refused(SaveRefusal refusal) { return {Kind::refused, {}, {}, std::move(refusal)}; }
    bool operator==(const SaveOutcome&) const = default;
};

// The refusals as values.
namespace Refusals {
inline SaveRefusal disconnected(std::optional<std::string> leftover = std::nullopt) {
    return {SaveRefusal::Kind::disconnected, std::move(leftover), {}};
}
inline SaveRefusal failed(std::string text) { return {SaveRefusal::Kind::failed, std::nullopt, std::move(text)}; }
inline SaveRefusal notWritable() { return {SaveRefusal::Kind::notWritable, std::nullopt, {}}; }
inline SaveRefusal folderNotWritable() { return {SaveRefusal::Kind::folderNotWritable, std::nullopt, {}}; }
inline SaveRefusal noAtomicRename() { return {SaveRefusal::Kind::noAtomicRename, std::nullopt, {}}; }
inline SaveRefusal needsHardLinkConfirmation() { return {SaveRefusal::Kind::needsHardLinkConfirmation, std::nullopt, {}}; }
}  // namespace Refusals

// The effective user and all its groups, for the permission checks of a save.
struct SaveUser {
    std::uint32_t uid = 0;
    std::set<std::uint32_t> groups;

    // Asked anew on each call: the effective user id, every supplementary group and the
    // effective group id.
    static SaveUser current();
    bool operator==(const SaveUser&) const = default;
};

// The entry at the path is a folder, a link or another non-regular entry.
struct NotARegularFile final : filekitcore::ErrorOf<NotARegularFile> {
    filekitcore::FileKind kind = filekitcore::FileKind::other;
    explicit NotARegularFile(filekitcore::FileKind k) : kind(k) {}
    std::string describe() const override { return "not a regular file"; }
    bool operator==(const NotARegularFile&) const = default;
};
// The target changed between the check and the commit.
struct TargetChanged final : filekitcore::ErrorOf<TargetChanged> {
    std::string describe() const override { return "target changed"; }
    bool operator==(const TargetChanged&) const { return true; }
};
// The temporary file on a server does not hold the bytes written.
struct TempChanged final : filekitcore::ErrorOf<TempChanged> {
    std::string describe() const override { return "temporary file changed"; }
    bool operator==(const TempChanged&) const { return true; }
};
// Owner, group or permissions could not be carried over.
struct MetadataMismatch final : filekitcore::ErrorOf<MetadataMismatch> {
    std::string describe() const override { return "metadata not carried over"; }
    bool operator==(const MetadataMismatch&) const { return true; }
};

class EditorSaver {
public:
    enum class Stage : std::uint8_t { reading, writing, adopting, committing };
    using FlushFolder = std::function<void(const filekitcore::FSPath& folder)>;
    using Context = filekitcore::TaskContext;

    static constexpr std::int64_t loadLimit = 20'000'000;

    explicit EditorSaver(std::shared_ptr<filekitcore::FileSystem> fs, std::shared_ptr<SaveLeftovers> leftovers = {});

    std::shared_ptr<filekitcore::FileSystem> fs;
    SaveUser user;
    std::shared_ptr<SaveLeftovers> leftovers;
    FlushFolder flushFolder;

    // Reads a file for the editor: links resolved, at most loadLimit bytes. Fails with the
    // backend's error, EditorLoadRefusal (tooLarge) or CancellationError.
    std::expected<LoadedFile, filekitcore::AnyError> load(const filekitcore::FSPath& path, const Context& context = Context::current()) const;
    // The reader behind load() and the save's look at the target. Also fails with NotARegularFile
    // when `requireRegularFile`.
    std::expected<LoadedFile, filekitcore::AnyError> read(const filekitcore::FSPath& path, std::int64_t limit, bool requireRegularFile,
                                           const Context& context = Context::current()) const;

    // Writes `data` over the file at `to` (it may be a link; its destination is written).
    // `expecting`: the identity as last loaded or saved, none to create the file anew.
    SaveOutcome save(std::span<const std::uint8_t> data, const filekitcore::FSPath& to,
                     const std::optional<FileIdentity>& expecting, bool hardLinkSplitConfirmed,
                     const std::optional<filekitcore::FileOwnership>& recreatingLike,
                     const Context& context = Context::current()) const;
    // Writes `data` as a new file where nothing may exist yet.
    SaveOutcome create(std::span<const std::uint8_t> data, const filekitcore::FSPath& at,
                       const std::optional<filekitcore::FSPath>& like, bool existingIsConflict,
                       const std::optional<filekitcore::FileOwnership>& remembered,
                       const Context& context = Context::current()) const;
    // Writes `data` as a copy at `at`, never over an existing file; the copy takes over the
    // metadata of `like` as far as that succeeds.
    SaveOutcome saveCopy(std::span<const std::uint8_t> data, const filekitcore::FSPath& at,
                         const std::optional<filekitcore::FSPath>& like, const Context& context = Context::current()) const;

    // A conflict with what is at the path now.
    SaveOutcome conflictOutcome(const filekitcore::FSPath& at, std::int64_t limit) const;
    // Removes the temporary file a failed save left for `target` on a server; a refusal when
    // that is not possible.
    std::optional<SaveRefusal> removeLeftover(const filekitcore::FSPath& target) const;

    // Fails with TargetChanged unless the entry still has the size, time, kind, inode and device.
    static std::expected<void, filekitcore::AnyError> requireUnchanged(const filekitcore::FSPath& path,
                                                        const filekitcore::FileOwnership& like,
                                                        filekitcore::FileSystem& fs);
    // The ownership assumed for bytes just saved when the real one cannot be read.
    static filekitcore::FileOwnership syntheticOwnership(std::span<const std::uint8_t> saved);
    // Makes a folder's entries durable; failures are ignored.
    static void flushFolderToDisk(const filekitcore::FSPath& folder);

    // Which refusal a failure in a stage becomes.
    static SaveRefusal refusal(const filekitcore::AnyError& failure, Stage stage);
    // The refusal, or, when a temporary file was left behind, a `failed` one that names it.
    static SaveRefusal reported(SaveRefusal refusal, const std::optional<filekitcore::FSPath>& leftBehind);
    static std::string leftoverText(const SaveRefusal& refusal, const std::string& temp);
    // Errnos that mean the volume or server cannot be reached.
    static bool isDisconnected(std::int32_t errnoValue);

    // The copy's file name: "Name (meine).txt", "Name (meine 2).txt", …
    static std::string copyName(const filekitcore::FSPath& path, int number = 1);
    // The first copy name not taken; numbers 1 to limit - 1 are asked, the name for `limit` is
    // taken untested.
    static std::string freeCopyName(const filekitcore::FSPath& path, int limit,
                                    const std::function<bool(const std::string&)>& isTaken);

private:
    struct Probe;
    SaveOutcome saveResolved(std::span<const std::uint8_t> data, const filekitcore::FSPath& target,
                             const std::optional<FileIdentity>& expecting, bool hardLinkSplitConfirmed,
                             const std::optional<filekitcore::FileOwnership>& recreatingLike) const;
    SaveOutcome createHere(std::span<const std::uint8_t> data, const filekitcore::FSPath& at,
                           const std::optional<filekitcore::FSPath>& like, bool existingIsConflict,
                           const std::optional<filekitcore::FileOwnership>& remembered) const;
    SaveOutcome afterCommit(std::span<const std::uint8_t> data, const filekitcore::FSPath& target, Probe& probe) const;
    SaveOutcome afterFailure(const filekitcore::AnyError& failure, const filekitcore::FSPath& target, Probe& probe,
                             std::int64_t limit) const;
    filekitcore::Durability durabilityFor(const filekitcore::FSPath& target) const;
};

}  // namespace zorvik::commands
