#pragma once
// The one place that knows every opened archive: its facts, its index (built by one indexing run
// per archive, shared by every caller that asks meanwhile, at most `indexedArchives` held), the
// limits of nested archives, the passphrase store, the item notes and the run observer.
//
// Guarded by one mutex. Blocking steps (resolving, stamping, probing the file, waiting for a run)
// happen outside it, and the decision is taken again under it, so a slow file never holds up
// another archive. Index requests take their cancellation from the caller's TaskContext.

#include "ArchiveFS/Index/ArchiveIndex.h"
#include "ArchiveFS/Index/ArchiveIndexBuilder.h"
#include "ArchiveFS/Library/ArchiveError.h"
#include "ArchiveFS/Library/ArchiveFormat.h"
#include "ArchiveFS/Library/ArchiveLimits.h"
#include "ArchiveFS/Library/ArchiveStamp.h"
#include "ArchiveFS/Passphrases/ArchivePassphrase.h"
#include "ArchiveFS/Passphrases/ArchivePassphraseStore.h"
#include "ArchiveFS/Registry/ArchiveItemNotes.h"
#include "FileKitCore/AnyError.h"
#include "FileKitCore/Paths/FSPath.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace zorvik::filekitcore {
class Clock;
}

namespace zorvik::archivefs {

struct ArchiveInfo {
    filekitcore::FSPath origin;          // where the archive lives in the path space
    std::filesystem::path localFile;     // the local file read, links resolved
    std::int64_t sizeAtOpen = 0;
    std::chrono::system_clock::time_point mtimeAtOpen;
    ArchiveStamp stampAtOpen;
    ArchiveFormat format = ArchiveFormat::zip;
    ArchiveFilter filter = ArchiveFilter::none;
    bool isSolid = false;
    std::int64_t depth = 1;
    std::optional<filekitcore::ArchiveID> parent;
    bool operator==(const ArchiveInfo&) const = default;
};

struct ArchiveRunEvent {
    struct Started {
        std::optional<std::int64_t> totalBytes;
        bool operator==(const Started&) const = default;
    };
    struct Progress {
        std::int64_t bytesConsumed = 0;
        std::optional<std::int64_t> totalBytes;
        std::int64_t entries = 0;
        bool operator==(const Progress&) const = default;
    };
    struct Aborted {
        ArchiveError error;
        bool operator==(const Aborted&) const = default;
    };
    struct Reading {
        std::int64_t bytesConsumed = 0;
        std::optional<std::int64_t> totalBytes;
        bool operator==(const Reading&) const = default;
    };
    struct Finished {
        bool operator==(const Finished&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    struct ReadingDone {
        bool operator==(const ReadingDone&) const = default;
    };
    std::variant<Started, Progress, Aborted, Reading, Finished, Cancelled, ReadingDone> value;

    template <class T>
    bool is() const { return std::holds_alternative<T>(value); }
    bool operator==(const ArchiveRunEvent&) const = default;
};

// Called from any thread; must only hand the event on.
using ArchiveRunObserver = std::function<void(const filekitcore::ArchiveID&, const ArchiveRunEvent&)>;

using ArchiveIndexRef = std::shared_ptr<const ArchiveIndex>;

class ArchiveRegistry {
public:
    static constexpr std::size_t notedFoldersPerArchive = 32;

    // Without limits, ArchiveLimits::current(); without a clock, the machine's monotonic clock.
    explicit ArchiveRegistry(std::optional<ArchiveLimits> limits = std::nullopt,
                             std::shared_ptr<filekitcore::Clock> clock = nullptr);
    // Cancels the runs still going; their waiting callers must be gone.
    ~ArchiveRegistry();
    ArchiveRegistry(const ArchiveRegistry&) = delete;
    ArchiveRegistry& operator=(const ArchiveRegistry&) = delete;

    bool knownToBeEncrypted(const filekitcore::ArchiveID& id) const;
    void notifyReading(const filekitcore::ArchiveID& id, const ArchiveRunEvent& event) const;
    void setObserver(ArchiveRunObserver observer);

    // The same unchanged file (origin, resolved local file, parent, stamp) gets its ID again.
    std::expected<filekitcore::ArchiveID, ArchiveError> registerArchive(const filekitcore::FSPath& origin,
                                                                        const std::filesystem::path& localFile,
                                                                        std::optional<filekitcore::ArchiveID> parent);
    std::optional<std::pair<filekitcore::ArchiveID, ArchiveInfo>> outermost(const filekitcore::ArchiveID& id) const;
    ArchiveLimits effectiveLimits(const filekitcore::ArchiveID& id) const;
    std::optional<ArchiveInfo> info(const filekitcore::ArchiveID& id) const;

    bool rememberPassphrase(const ArchivePassphraseRef& passphrase, const filekitcore::ArchiveID& id,
                            std::int64_t verifiedAt);
    bool assignUnprovenPassphrase(const ArchivePassphraseRef& passphrase, const filekitcore::ArchiveID& id,
                                  const std::vector<std::int64_t>& positions);
    void release(const filekitcore::ArchiveID& id);

    // Indexing runs.
    void cancelIndexRun(const filekitcore::ArchiveID& id);
    void abortRun(const filekitcore::ArchiveID& id, const ArchiveError& reason);
    bool isIndexing(const filekitcore::ArchiveID& id) const;
    bool hasIndex(const filekitcore::ArchiveID& id) const;
    // Blocks until the archive's index is there. Fails with an ArchiveError, the reader's error
    // or a CancellationError. A stopped caller stops waiting (the run ends when nobody waits any
    // more) but returns only once the run has ended.
    std::expected<ArchiveIndexRef, filekitcore::AnyError> index(const filekitcore::ArchiveID& id,
                                                                const ArchiveIndexBuilder::PartialPolicy& partials,
                                                                ArchiveIndexProgressFunction progress = {});

    const ArchiveLimits& limits() const { return limits_; }
    ArchiveItemNotes& notes() const { return *notes_; }
    ArchivePassphraseStore& passphrases() const { return *passphrases_; }
    filekitcore::Clock& clock() const { return *clock_; }

    // Diagnostics for tests: the use clock's value at the archive's last use.
    std::optional<std::uint64_t> lastUsed(const filekitcore::ArchiveID& id) const;

private:
    struct Run;
    using RunRef = std::shared_ptr<Run>;
    struct Record {
        ArchiveInfo info;
        ArchiveIndexRef index;
        std::uint64_t lastUsed = 0;
        std::optional<std::int64_t> usedEntries;
    };
    struct Waiting {
        RunRef run;
        std::unordered_set<filekitcore::Uuid> tokens;
    };
    struct AbortReason {
        RunRef run;
        ArchiveError reason;
    };
    struct ObserverBox {
        mutable std::mutex mutex;
        ArchiveRunObserver observer;
        void send(const filekitcore::ArchiveID& id, const ArchiveRunEvent& event) const;
    };
    using Events = std::vector<ArchiveRunEvent>;

    ArchiveLimits effectiveLimitsLocked(const filekitcore::ArchiveID& id) const;
    // Under the lock; gives whether a `cancelled` must be sent.
    bool leaveLocked(const filekitcore::ArchiveID& id, const filekitcore::Uuid& token, const RunRef& run,
                     bool completed);
    void leave(const filekitcore::ArchiveID& id, const filekitcore::Uuid& token, const RunRef& run, bool completed);
    // Under the lock; gives the archives whose indexes were dropped.
    std::vector<filekitcore::ArchiveID> evictIndexesLocked(const filekitcore::ArchiveID& keeping);
    void startRun(const filekitcore::ArchiveID& id, const RunRef& run, const ArchiveInfo& info,
                  const ArchiveLimits& limits,
                  const ArchiveIndexBuilder::PartialPolicy& partials, ArchiveIndexProgressFunction progress);
    void send(const filekitcore::ArchiveID& id, const Events& events) const;

    const ArchiveLimits limits_;
    const std::shared_ptr<filekitcore::Clock> clock_;
    const std::unique_ptr<ArchiveItemNotes> notes_;
    const std::unique_ptr<ArchivePassphraseStore> passphrases_;
    const std::shared_ptr<ObserverBox> observerBox_;

    mutable std::mutex encryptedMutex_;
    std::unordered_set<filekitcore::ArchiveID> encrypted_;

    mutable std::mutex mutex_;
    std::unordered_map<filekitcore::ArchiveID, Record> records_;
    std::unordered_map<filekitcore::ArchiveID, RunRef> runs_;
    std::unordered_map<filekitcore::ArchiveID, Waiting> waiting_;
    std::unordered_map<filekitcore::ArchiveID, AbortReason> abortReasons_;
    std::uint64_t useClock_ = 0;
};

}  // namespace zorvik::archivefs
