#pragma once
// The stage half of the view-copy cache: local copies of server files and archive entries that
// archives are opened from. Each file has a stage folder, claimed by owner ids counted in
// memory; its copy is written under a temporary name and renamed, readable by the user only,
// never beyond the byte bound, and reused while the file's size, time and source token match.
// A folder goes with its last owner (and its last pin). The store's root is
// Stage/<pid>-<UUID> in the application's cache folder, private to the user and removed when the
// store goes; the start-up sweep removes the roots of processes that are gone.
//
// Thread-safe: one mutex guards the folders; reading and writing run outside it.

#include "Commands/RemoteView/RemoteViewCache.h"
#include "FileKitCore/Paths/FileItem.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace zorvik::filekitcore {
class FileSystem;
}

namespace zorvik::commands {

class StageStore final : public RemoteViewCache {
public:
    // The origin attribute value of a file's copy ("user.xdg.origin.url"); none sets nothing.
    using OriginURL = std::function<std::optional<std::string>(const filekitcore::FSPath&)>;
    // Free bytes of the volume under the folder; none when they cannot be measured.
    using FreeSpace = std::function<std::optional<std::int64_t>(const std::filesystem::path&)>;

    static constexpr const char* originAttribute = "user.xdg.origin.url";

    // Creates the root Stage/<pid>-<UUID> below `stageParent` (0700, checked to be the user's own).
    static Result<std::shared_ptr<StageStore>> make(const std::filesystem::path& stageParent,
                                                    std::shared_ptr<filekitcore::FileSystem> fileSystem,
                                                    OriginURL originURL = {}, FreeSpace freeSpace = {});
    ~StageStore() override;
    StageStore(const StageStore&) = delete;
    StageStore& operator=(const StageStore&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // Claims counted now, over all folders.
    std::size_t claimCount() const;

    Result<std::optional<RemoteCopy>> claimStage(const filekitcore::FSPath& file, const filekitcore::Uuid& owner,
                                                 const std::optional<std::string>& source) override;
    Result<void> checkStageSpace(std::int64_t size) override;
    Result<RemoteCopy> fillStage(const filekitcore::FSPath& file, const filekitcore::Uuid& owner, std::int64_t limit,
                                 const std::optional<std::string>& source, const Progress& progress) override;
    void releaseStage(const filekitcore::Uuid& owner) override;
    Result<std::optional<RemoteCopy>> cachedCopy(const filekitcore::FSPath& file, RemoteCopyKind kind) override;
    Result<void> applyCurrentQuarantine(const filekitcore::FSPath& file, const std::string& copy) override;
    void hold(const std::string& copy) override;
    void releaseHold(const std::string& copy) override;
    void purge(const ViewCopyOrigin& origin) override;
    void invalidate(const filekitcore::FSPath& file) override;

private:
    struct Copy {
        RemoteCopy copy;
        std::int64_t size = 0;
        filekitcore::FileTimestamp modified;
    };
    struct Folder {
        filekitcore::FSPath file;
        std::string origin;  // the origin's folder name
        std::unordered_set<filekitcore::Uuid> owners;
        std::optional<Copy> copy;
        std::int64_t generation = 0;  // raised by every removal, so that a running fill notices
    };

    StageStore(std::filesystem::path root, std::shared_ptr<filekitcore::FileSystem> fileSystem, OriginURL originURL,
               FreeSpace freeSpace);
    static std::optional<std::pair<std::string, std::string>> folderKey(const filekitcore::FSPath& file);
    bool isHeld(const Folder& folder) const;
    // Removes the folder from disk and from the map when no owner or pin keeps it; lock held.
    void removeIfUnused(const std::string& key);
    Folder* folderOfCopy(const std::string& copy);

    std::filesystem::path root_;
    std::shared_ptr<filekitcore::FileSystem> fileSystem_;
    OriginURL originURL_;
    FreeSpace freeSpace_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Folder> folders_;  // by "<origin>/<file key>"
    std::unordered_map<filekitcore::Uuid, std::string> ownerFolders_;
    std::unordered_map<std::string, int> holds_;  // by copy path
};

}  // namespace zorvik::commands
