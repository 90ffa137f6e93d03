#pragma once
// The window's book of open archives: where each was opened from, the archive holding it, the
// status the path bar shows, the stamps of the files behind them. It turns the registry's run
// events into statuses, refreshes panes once a partial listing's index is complete, drops and
// releases the archives nobody refers to any more, detaches the archives of a server that went
// away, checks the files behind archives, and tells whether quick view and the editor may follow
// the cursor into an archive.
//
// A main-thread object. The registry's observer only posts each event to the main queue, in
// order; every wait (index, release) runs on a worker and answers on the main queue. Releases
// reach the registry one at a time, in the order the book issued them.

#include "Commands/ArchiveBook.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zorvik::filekitcore {
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {

class WindowArchiveBook final : public ArchiveBook, public std::enable_shared_from_this<WindowArchiveBook> {
public:
    using ArchiveID = filekitcore::ArchiveID;
    using FSPath = filekitcore::FSPath;

    // The stamp of a file, to tell later whether it is still the same file.
    struct FileStamp {
        std::int64_t size = 0;
        std::int64_t seconds = 0;
        std::int64_t nanoseconds = 0;
        std::uint64_t inode = 0;
        std::int64_t changeSeconds = 0;
        std::int64_t changeNanoseconds = 0;

        // "size-seconds.nanoseconds-inode-changeSeconds.changeNanoseconds", no padding.
        std::string token() const;
        bool operator==(const FileStamp&) const = default;
    };
    // The stamp of the local file that holds a chain of staged inner archives.
    struct OuterFileStamp {
        std::string path;
        std::string name;
        FileStamp stamp;
        bool operator==(const OuterFileStamp&) const = default;
    };
    struct OuterStampReading {
        enum class Kind : std::uint8_t { read, unreadable, notLocal };
        Kind kind = Kind::notLocal;
        std::optional<OuterFileStamp> stamp;  // read
        std::string name;                     // unreadable
        bool operator==(const OuterStampReading&) const = default;
    };
    using StatusMap = std::unordered_map<ArchiveID, ArchiveStatus>;

    static constexpr std::int64_t followSizeLimit = 104'857'600;  // following needs less than 100 MiB
    static constexpr int maxChainLinks = 16;

    // Starts listening to the registry's run events.
    static std::shared_ptr<WindowArchiveBook> make(std::shared_ptr<ArchiveRegistry> registry,
                                                   filekitcore::MainQueue& queue, filekitcore::WorkerPool& workers);
    ~WindowArchiveBook() override;
    WindowArchiveBook(const WindowArchiveBook&) = delete;
    WindowArchiveBook& operator=(const WindowArchiveBook&) = delete;

    // The stat of the path (links followed); none when stat fails.
    static std::optional<FileStamp> stamp(const std::string& path);

    // --- ArchiveBook ----------------------------------------------------------------------
    void attach(std::weak_ptr<PaneStore> pane) override;
    void sweep() override;
    void drop(const ArchiveID& id) override;
    void markChanged(const ArchiveID& id) override;
    void listingStarted(const ArchiveID& id) override;
    bool isCurrent(const ArchiveID& id) override;
    void noteOrigin(const ArchiveID& id, const FSPath& file, const std::optional<ArchiveID>& parent) override;
    std::optional<FSPath> origin(const ArchiveID& id) const override;
    void beginOpening(const ArchiveID& id) override { opening_.insert(id); }
    void endOpening(const ArchiveID& id) override { opening_.erase(id); }
    std::shared_ptr<ArchiveRegistry> registry() override { return registry_; }
    std::optional<ArchiveStatus> status(const ArchiveID& id) const override;

    // --- Statuses -------------------------------------------------------------------------
    const StatusMap& statuses() const { return statuses_; }
    // An equal map is stored without telling anybody.
    void setStatuses(StatusMap statuses);
    [[nodiscard]] filekitcore::Subscription observe(std::function<void()> handler);

    // --- Origins and lifetime -------------------------------------------------------------
    const std::unordered_set<ArchiveID>& opening() const { return opening_; }
    std::optional<ArchiveID> parent(const ArchiveID& id) const;
    // Follows the parents upwards, at most 16 steps.
    ArchiveID outermost(const ArchiveID& id) const override;
    // The archives opened from the endpoint and everything opened from inside them.
    std::vector<ArchiveID> detachArchives(const filekitcore::FSEndpoint& endpoint) override;
    // Called once for each archive that leaves the book (detached, or dropped when not detached).
    std::function<void(const ArchiveID&)> onArchiveDropped;
    void setStage(std::shared_ptr<ArchiveStage> stage) { stage_ = std::move(stage); }
    std::shared_ptr<ArchiveStage> stage() const override { return stage_; }

    // Whether quick view and the editor may follow the cursor onto the entry; answers once.
    void followsInPanes(const FSPath& path, std::optional<std::int64_t> declaredSize,
                        std::function<void(bool)> answer) override;
    std::optional<archivefs::ArchiveItemNote> note(const filekitcore::FileID& item, const ArchiveID& id);

    // --- Files behind archives ------------------------------------------------------------
    // Stamps the local file holding the outermost archive; answers once.
    void outerFileStamp(const ArchiveID& id, std::function<void(OuterStampReading)> answer);
    void noteOuterStamp(const OuterFileStamp& stamp, const ArchiveID& id, bool replacing);
    // The name of the first outer file of the archive's chain that changed.
    std::optional<std::string> changedOuterFile(const ArchiveID& id) const;
    // None when nothing speaks against reading the archive; answers once.
    void verifyServerFile(const ArchiveID& id,
                          std::function<void(std::optional<ArchiveServerCheckError>)> answer) override;
    // How outer files are stamped.
    std::function<std::optional<FileStamp>(const std::string&)> readFileStamp = &WindowArchiveBook::stamp;

private:
    WindowArchiveBook(std::shared_ptr<ArchiveRegistry> registry, filekitcore::MainQueue& queue,
                      filekitcore::WorkerPool& workers);
    void start();
    void apply(const archivefs::ArchiveRunEvent& event, const ArchiveID& id);
    void setStatus(const ArchiveID& id, std::optional<ArchiveStatus> status);
    void refreshPanes(const ArchiveID& id);
    std::vector<ArchiveID> chain(const ArchiveID& id) const;
    std::vector<ArchiveID> descendants(const ArchiveID& id) const;
    void releaseInRegistry(const ArchiveID& id);
    void checkServerFile(const ArchiveID& id);
    void cancelServerCheck(const ArchiveID& id);
    bool isServerOrigin(const ArchiveID& outer) const;

    struct ReleaseChain;
    struct ServerCheck {
        std::shared_ptr<bool> cancelled;
    };

    std::shared_ptr<ArchiveRegistry> registry_;
    filekitcore::MainQueue& queue_;
    filekitcore::WorkerPool& workers_;
    std::shared_ptr<ArchiveStage> stage_;
    StatusMap statuses_;
    // Insertion order matters to sweeps and descendants: both keep the order archives came in.
    std::vector<std::pair<ArchiveID, FSPath>> origins_;
    std::unordered_set<ArchiveID> cancelledIDs_;
    std::unordered_set<ArchiveID> partialIDs_;
    std::unordered_set<ArchiveID> opening_;
    std::vector<std::weak_ptr<PaneStore>> stores_;
    std::vector<std::pair<ArchiveID, ArchiveID>> parents_;
    std::shared_ptr<ReleaseChain> releases_;
    std::unordered_map<ArchiveID, OuterFileStamp> outerStamps_;
    std::unordered_map<ArchiveID, FileStamp> stamps_;
    std::unordered_map<ArchiveID, ServerCheck> serverChecks_;
    std::unordered_set<ArchiveID> detached_;
    filekitcore::Observable<> changes_;
};

}  // namespace zorvik::commands
