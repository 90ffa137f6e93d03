#pragma once
// The folder of crash copies of unsaved editor text: one JSON file "<ID>.json" (mode 0600) per
// editor binding in a private folder (mode 0700). A copy is written through a temporary file
// ".<ID>.<random UUID>.tmp" that is flushed and renamed over the final name, so that a crash at
// any moment leaves either the earlier copy or the new one, never a part of either.
//
// A store is a plain value over its folder: it keeps nothing between calls and takes no locks.
// Every operation blocks on the file system on the caller's thread; call it off the main thread.

#include "Commands/Editor/EditorPrompting.h"
#include "FileKitCore/AnyError.h"

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::commands {

// A failure of the recovery folder: what was being done, the errno and the path.
struct EditorRecoveryError final : filekitcore::ErrorOf<EditorRecoveryError> {
    enum class Operation : std::uint8_t {
        prepareFolder, setFolderMode, encode, create, write, flush, rename, list, remove,
        read,   // a listed copy's file, when its text is loaded
        decode  // a listed copy that no longer decodes, or now holds another copy
    };
    Operation operation = Operation::write;
    std::int32_t code = EIO;  // EIO also for an errno that is no known error code
    std::string path;
    std::string message;  // encode, decode: what went wrong

    EditorRecoveryError(Operation op, std::int32_t errnoValue, std::string at, std::string text = {});
    std::optional<std::int32_t> errnoValue() const override;
    std::string describe() const override;
    bool operator==(const EditorRecoveryError&) const = default;
};

template <class T>
using EditorRecoveryResult = std::expected<T, EditorRecoveryError>;

// A crash copy as the listing found it: every field of its snapshot but the text, which may be
// large and is read from the file only when it is wanted (`EditorRecoveryStore::load`). The
// whole file, text included, was checked to decode when it was listed.
struct PendingRecovery {
    EditorRecoverySnapshot head;  // `text` is empty
    std::string fileName;         // the copy's file in the folder
    bool operator==(const PendingRecovery&) const = default;
};

class EditorRecoveryStore {
public:
    static constexpr std::string_view folderName = "editor-recovery";
    static constexpr std::string_view probeFolderName = "editor-recovery-probe";

    explicit EditorRecoveryStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
    const std::filesystem::path& folder() const { return folder_; }

    // <base>/<edition folder>/editor-recovery, base being the user's data folder.
    static std::filesystem::path folderIn(const std::filesystem::path& base);
    // The same, with the probe folder for a protected launch.
    static std::filesystem::path folderIn(const std::filesystem::path& base, std::span<const std::string> arguments);
    // Whether an argument is exactly "-workspaceSnapshot", "-onboardingShown" or "-legacyImportDone":
    // a launch that overrides those settings keeps its crash copies apart.
    static bool isProtectedLaunch(std::span<const std::string> arguments);

    // Replaces the file of the snapshot's id in one step. The folder and its missing parents are
    // made on the way (mode 0700; an existing folder is set back to 0700). On failure the earlier
    // file of that id is unchanged and no temporary file is left.
    EditorRecoveryResult<void> write(const EditorRecoverySnapshot& snapshot) const;
    // Every snapshot that can be read, oldest first; equal times by id. Unreadable files are
    // skipped and left alone. Nothing (and nothing created) without a folder. Each file is read
    // and checked whole, but the texts are not kept: `load` reads the one that is wanted.
    EditorRecoveryResult<std::vector<PendingRecovery>> pending() const;
    // The whole snapshot of a listed copy, text included, as its file holds it now (a later write
    // of the same editor binding may have replaced it). Fails with `read` (ENOENT when the file
    // went) or with `decode` when it no longer decodes or holds another copy's id; the file is
    // left alone either way.
    EditorRecoveryResult<EditorRecoverySnapshot> load(const PendingRecovery& copy) const;
    // Every snapshot file that cannot be read or decoded, files without a modification time first,
    // then oldest first; equal times by id.
    EditorRecoveryResult<std::vector<DamagedRecovery>> damaged() const;
    // Deletes the id's file; a missing file counts as removed.
    EditorRecoveryResult<void> remove(const filekitcore::Uuid& id) const;

    // The file of an id, and the bytes written for a snapshot (empty with the reason on failure).
    std::filesystem::path fileOf(const filekitcore::Uuid& id) const;
    static std::expected<std::string, std::string> serialize(const EditorRecoverySnapshot& snapshot);

    bool operator==(const EditorRecoveryStore&) const = default;

private:
    std::filesystem::path folder_;
};

}  // namespace zorvik::commands
