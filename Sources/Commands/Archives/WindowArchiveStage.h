#pragma once
// The window's stager: local copies of archives that lie on servers or inside other archives,
// made in the view-copy cache so that the archive file system can open them. It enforces the
// stage cap, asks before a large download with an estimate from the rate measured earlier on the
// connection, keeps each copy claimed in the cache from staging until its archive leaves the
// book, and checks whether the server file behind an open staged archive changed.
//
// A main-thread object. Reading the file system and the cache runs on workers; answers come back
// on the main queue and are dropped once the stage is gone. Releases reach the cache one at a
// time, in the order they were asked for.

#include "Commands/ArchiveBook.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Uuid.h"

#include <map>
#include <memory>
#include <unordered_map>

namespace zorvik::archivefs {
struct ArchiveLimits;
}

namespace zorvik::filekitcore {
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {

class RemoteViewCache;

class WindowArchiveStage final : public ArchiveStage, public std::enable_shared_from_this<WindowArchiveStage> {
public:
    using ArchiveID = filekitcore::ArchiveID;
    using FSPath = filekitcore::FSPath;
    using CacheProvider = std::function<std::shared_ptr<RemoteViewCache>()>;

    // The rate of a connection without a measurement, and the least download that counts.
    static constexpr double assumedRate = 10'485'760.0;
    static constexpr std::int64_t minimumRateBytes = 1'048'576;

    struct Key {
        filekitcore::SFTPConnectionID connection;
        FSPath path;
        std::int64_t size = 0;
        filekitcore::FileTimestamp modified;
        bool operator==(const Key&) const = default;
    };
    struct Holder {
        filekitcore::Uuid owner;
        std::optional<Key> key;  // none for a nested archive
        std::string url;
    };

    static std::shared_ptr<WindowArchiveStage> make(std::shared_ptr<filekitcore::FileSystem> fileSystem,
                                                    std::shared_ptr<ArchiveRegistry> registry, CacheProvider cache,
                                                    filekitcore::MainQueue& queue, filekitcore::WorkerPool& workers,
                                                    filekitcore::Clock& clock);

    void load(const FSPath& file, const filekitcore::SFTPConnectionID& connection, Question confirm,
              Progress progress, std::stop_token stop,
              std::function<void(filekitcore::FSResult<std::string>)> done) override;
    void loadInner(const FSPath& entry, const std::optional<std::string>& outerToken, Progress progress,
                   std::stop_token stop, std::function<void(filekitcore::FSResult<InnerCopy>)> done) override;
    void adopt(const std::string& url, const ArchiveID& id) override;
    void discard(const std::string& url, std::function<void()> done = {}) override;
    void release(const ArchiveID& id) override;
    void stageView(const FSPath& entry, std::stop_token stop,
                   std::function<void(filekitcore::FSResult<std::string>)> done) override;
    std::vector<ArchiveID> forget(const filekitcore::SFTPConnectionID& connection) override;
    void verify(const ArchiveID& id, std::function<void(std::optional<ArchiveServerCheckError>)> answer) override;
    void isStale(const ArchiveID& id, std::function<void(bool)> answer) override;

    // The server file behind the path: a regular file, or the regular file a link on the same
    // endpoint leads to. Blocks.
    static filekitcore::FSResult<filekitcore::FileItem> resolvedFile(const FSPath& path,
                                                                     filekitcore::FileSystem& fileSystem);
    // Judges a failed read of the server file.
    static std::optional<ArchiveServerCheckError> judge(const filekitcore::AnyError& error);
    void note(std::int64_t bytes, filekitcore::ClockDuration took, const filekitcore::SFTPConnectionID& connection);
    std::optional<double> rate(const filekitcore::SFTPConnectionID& connection) const;
    const std::map<std::string, std::vector<Holder>>& pending() const { return pending_; }
    const std::unordered_map<ArchiveID, Holder>& holders() const { return holders_; }

private:
    WindowArchiveStage(std::shared_ptr<filekitcore::FileSystem> fileSystem, std::shared_ptr<ArchiveRegistry> registry,
                       CacheProvider cache, filekitcore::MainQueue& queue, filekitcore::WorkerPool& workers,
                       filekitcore::Clock& clock);
    struct Run;
    archivefs::ArchiveLimits limits() const;
    // Runs `work` on a worker and `then` on the main thread, unless the stage is gone.
    template <class R>
    void offMain(std::function<R()> work, std::function<void(WindowArchiveStage&, R)> then);
    void fill(std::shared_ptr<Run> run);
    void finishRun(const std::shared_ptr<Run>& run, filekitcore::FSResult<std::string> result);
    std::optional<Holder> takePending(const std::string& url);
    void releaseOwner(const std::shared_ptr<RemoteViewCache>& cache, const filekitcore::Uuid& owner,
                      std::function<void()> done);
    void releaseInOrder(const filekitcore::Uuid& owner);

    std::shared_ptr<filekitcore::FileSystem> fileSystem_;
    std::shared_ptr<ArchiveRegistry> registry_;
    CacheProvider cache_;
    filekitcore::MainQueue& queue_;
    filekitcore::WorkerPool& workers_;
    filekitcore::Clock& clock_;
    std::map<std::string, std::vector<Holder>> pending_;
    std::unordered_map<ArchiveID, Holder> holders_;
    std::unordered_map<filekitcore::SFTPConnectionID, double> rates_;
    // The claims of copies handed to other applications, by the archive they come from.
    std::unordered_map<ArchiveID, std::vector<filekitcore::Uuid>> views_;
    // The releases of archives, chained: each starts when the one before it finished.
    struct ReleaseChain;
    static void pumpReleases(const std::shared_ptr<ReleaseChain>& chain, filekitcore::WorkerPool& workers,
                             filekitcore::MainQueue& queue);
    std::shared_ptr<ReleaseChain> releases_;
};

namespace ArchiveStageText {
std::string tooLarge(const std::string& name, const std::string& size, const std::string& limit);
std::string innerTooLarge(const std::string& name, const std::string& size, const std::string& limit);
std::string beyondEstimate(const std::string& name);
std::string duration(double seconds);
std::string serverChanged();
}  // namespace ArchiveStageText

}  // namespace zorvik::commands
