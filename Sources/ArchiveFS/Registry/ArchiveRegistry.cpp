// Registration, look-ups, nesting limits, passphrases, release and event delivery.

#include "ArchiveFS/Registry/ArchiveRegistry.h"

#include "ArchiveFS/Library/ArchiveReader.h"
#include "ArchiveFS/Registry/ArchiveRun.h"
#include "FileKitCore/Concurrency/Clock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace zorvik::archivefs {

using filekitcore::ArchiveID;

namespace {

std::string systemText(int err) { return std::strerror(err); }

// A symbolic link becomes its target; anything else, or a path that cannot be examined, stays.
std::expected<std::filesystem::path, ArchiveError> resolvingLink(const std::filesystem::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return file;
    char resolved[PATH_MAX];
    if (::realpath(file.c_str(), resolved) == nullptr) {
        return std::unexpected(ArchiveError::io("realpath: " + systemText(errno), 0));
    }
    return std::filesystem::path(resolved);
}

struct Detected {
    ArchiveFormat format;
    ArchiveFilter filter;
    bool isSolid;
    ArchiveStamp stamp;
};

// The format, filter and solidity of the file: detected by the library, else a raw compressed stream.
std::expected<Detected, ArchiveError> detect(const std::filesystem::path& file) {
    auto stamp = ArchiveStamp::of(file);
    if (!stamp) return std::unexpected(stamp.error());
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(ArchiveError::io("open: " + systemText(errno), 0));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    // A ZIP archive is first read from its first local header: the library's reader would
    // otherwise go through the whole central directory before it hands out the first header, and
    // the indexing run does that again. The short way counts only when the archive's own central
    // directory was found and holds the first entry; every other file takes the full way.
    {
        auto reader = ArchiveReader::openForDetection(fd);
        if (reader) {
            auto first = (*reader)->nextEntry();
            if (first && *first && (*reader)->format() == ArchiveFormat::zip && !(*reader)->metUnrecordedZipEntry()) {
                return Detected{ArchiveFormat::zip, (*reader)->filter(), (*reader)->isSolid(), *stamp};
            }
        }
    }

    auto attempt = [&](std::optional<ArchiveFormat> format) -> std::expected<Detected, ArchiveError> {
        auto reader = ArchiveReader::open(fd, format);
        if (!reader) return std::unexpected(reader.error());
        auto first = (*reader)->nextEntry();
        if (!first) return std::unexpected(first.error());
        auto found = (*reader)->format();
        if (!found) return std::unexpected(ArchiveError::notAnArchive(""));
        return Detected{*found, (*reader)->filter(), (*reader)->isSolid(), *stamp};
    };
    auto first = attempt(std::nullopt);
    if (first || first.error().kind != ArchiveError::Kind::notAnArchive) return first;
    auto second = attempt(ArchiveFormat::raw);
    if (!second) return second;
    if (second->filter == ArchiveFilter::none) return std::unexpected(ArchiveError::notAnArchive(""));
    second->format = ArchiveFormat::raw;
    return second;
}

}  // namespace

void ArchiveRegistry::ObserverBox::send(const ArchiveID& id, const ArchiveRunEvent& event) const {
    ArchiveRunObserver current;
    {
        std::lock_guard lock(mutex);
        current = observer;
    }
    if (current) current(id, event);
}

ArchiveRegistry::ArchiveRegistry(std::optional<ArchiveLimits> limits, std::shared_ptr<filekitcore::Clock> clock)
    : limits_(limits.value_or(ArchiveLimits::current())),
      clock_(clock ? std::move(clock)
                   : std::shared_ptr<filekitcore::Clock>(std::shared_ptr<void>(),
                                                         &filekitcore::ContinuousClock::shared())),
      notes_(std::make_unique<ArchiveItemNotes>(notedFoldersPerArchive)),
      passphrases_(std::make_unique<ArchivePassphraseStore>()),
      observerBox_(std::make_shared<ObserverBox>()) {}

ArchiveRegistry::~ArchiveRegistry() {
    std::lock_guard lock(mutex_);
    for (auto& [id, run] : runs_) run->cancel();
}

bool ArchiveRegistry::knownToBeEncrypted(const ArchiveID& id) const {
    std::lock_guard lock(encryptedMutex_);
    return encrypted_.contains(id);
}

void ArchiveRegistry::notifyReading(const ArchiveID& id, const ArchiveRunEvent& event) const {
    observerBox_->send(id, event);
}

void ArchiveRegistry::setObserver(ArchiveRunObserver observer) {
    {
        std::lock_guard lock(observerBox_->mutex);
        std::swap(observerBox_->observer, observer);
    }
    // The old observer is let go here, outside the lock.
}

void ArchiveRegistry::send(const ArchiveID& id, const Events& events) const {
    for (const auto& event : events) observerBox_->send(id, event);
}

std::expected<ArchiveID, ArchiveError> ArchiveRegistry::registerArchive(const filekitcore::FSPath& origin,
                                                                        const std::filesystem::path& localFile,
                                                                        std::optional<ArchiveID> parent) {
    auto resolved = resolvingLink(localFile);
    if (!resolved) return std::unexpected(resolved.error());

    std::int64_t depth = 1;
    if (parent) {
        std::lock_guard lock(mutex_);
        auto found = records_.find(*parent);
        if (found == records_.end()) return std::unexpected(ArchiveError::failed("Eltern-Archiv unbekannt"));
        depth = found->second.info.depth + 1;
    }
    if (depth > limits_.maxArchiveNesting) return std::unexpected(ArchiveError::nestingTooDeep());

    auto stamp = ArchiveStamp::of(*resolved);
    if (!stamp) return std::unexpected(stamp.error());

    auto reuse = [&](const ArchiveStamp& s) -> std::optional<ArchiveID> {
        for (auto& [id, record] : records_) {
            const ArchiveInfo& info = record.info;
            if (info.origin == origin && info.localFile == *resolved && info.parent == parent &&
                info.stampAtOpen == s) {
                record.lastUsed = ++useClock_;
                return id;
            }
        }
        return std::nullopt;
    };
    {
        std::lock_guard lock(mutex_);
        if (auto id = reuse(*stamp)) return *id;
    }

    auto detected = detect(*resolved);
    if (!detected) return std::unexpected(detected.error());

    ArchiveInfo info;
    info.origin = origin;
    info.localFile = *resolved;
    info.sizeAtOpen = detected->stamp.size;
    info.mtimeAtOpen = detected->stamp.mtimeDate();
    info.stampAtOpen = detected->stamp;
    info.format = detected->format;
    info.filter = detected->filter;
    info.isSolid = detected->isSolid;
    info.depth = depth;
    info.parent = parent;

    std::lock_guard lock(mutex_);
    // Another caller may have registered the same file meanwhile.
    if (auto id = reuse(detected->stamp)) return *id;
    ArchiveID id;
    Record record;
    record.info = std::move(info);
    record.lastUsed = ++useClock_;
    records_.emplace(id, std::move(record));
    return id;
}

std::optional<std::pair<ArchiveID, ArchiveInfo>> ArchiveRegistry::outermost(const ArchiveID& id) const {
    std::lock_guard lock(mutex_);
    auto found = records_.find(id);
    if (found == records_.end()) return std::nullopt;
    ArchiveID currentID = id;
    const ArchiveInfo* current = &found->second.info;
    std::int64_t links = 0;
    while (current->parent) {
        if (++links > limits_.maxArchiveNesting + 1) return std::nullopt;
        auto parent = records_.find(*current->parent);
        if (parent == records_.end()) return std::nullopt;
        currentID = parent->first;
        current = &parent->second.info;
    }
    return std::make_pair(currentID, *current);
}

ArchiveLimits ArchiveRegistry::effectiveLimits(const ArchiveID& id) const {
    std::lock_guard lock(mutex_);
    return effectiveLimitsLocked(id);
}

ArchiveLimits ArchiveRegistry::effectiveLimitsLocked(const ArchiveID& id) const {
    auto found = records_.find(id);
    if (found == records_.end() || !found->second.info.parent) return limits_;
    ArchiveLimits exhausted = limits_;
    exhausted.maxEntries = 0;
    exhausted.maxDirectoryDepth = 0;

    std::int64_t depthSum = 0;
    std::int64_t entrySum = 0;
    std::int64_t links = 0;
    const ArchiveInfo* current = &found->second.info;
    while (current->parent) {
        if (++links > limits_.maxArchiveNesting + 1) return exhausted;
        depthSum += static_cast<std::int64_t>(current->origin.components().size());
        auto parent = records_.find(*current->parent);
        if (parent == records_.end() || !parent->second.usedEntries) return exhausted;
        entrySum += *parent->second.usedEntries;
        current = &parent->second.info;
    }
    ArchiveLimits result = limits_;
    result.maxEntries = std::max<std::int64_t>(0, limits_.maxEntries - entrySum);
    result.maxDirectoryDepth = std::max<std::int64_t>(0, limits_.maxDirectoryDepth - depthSum);
    return result;
}

std::optional<ArchiveInfo> ArchiveRegistry::info(const ArchiveID& id) const {
    std::lock_guard lock(mutex_);
    auto found = records_.find(id);
    if (found == records_.end()) return std::nullopt;
    return found->second.info;
}

std::optional<std::uint64_t> ArchiveRegistry::lastUsed(const ArchiveID& id) const {
    std::lock_guard lock(mutex_);
    auto found = records_.find(id);
    if (found == records_.end()) return std::nullopt;
    return found->second.lastUsed;
}

bool ArchiveRegistry::hasIndex(const ArchiveID& id) const {
    std::lock_guard lock(mutex_);
    auto found = records_.find(id);
    return found != records_.end() && found->second.index != nullptr;
}

bool ArchiveRegistry::rememberPassphrase(const ArchivePassphraseRef& passphrase, const ArchiveID& id,
                                         std::int64_t verifiedAt) {
    {
        std::lock_guard lock(mutex_);
        if (!records_.contains(id)) return false;
    }
    passphrases_->set(passphrase, id);
    passphrases_->assign(passphrase, verifiedAt, id, true);
    {
        std::lock_guard lock(mutex_);
        if (records_.contains(id)) return true;
    }
    passphrases_->discard(id);
    return false;
}

bool ArchiveRegistry::assignUnprovenPassphrase(const ArchivePassphraseRef& passphrase, const ArchiveID& id,
                                               const std::vector<std::int64_t>& positions) {
    {
        std::lock_guard lock(mutex_);
        if (!records_.contains(id)) return false;
    }
    passphrases_->assignUnproven(passphrase, positions, id);
    {
        std::lock_guard lock(mutex_);
        if (records_.contains(id)) return true;
    }
    passphrases_->discard(id);
    return false;
}

void ArchiveRegistry::release(const ArchiveID& id) {
    {
        std::lock_guard lock(mutex_);
        if (auto run = runs_.find(id); run != runs_.end()) run->second->cancel();
        runs_.erase(id);
        waiting_.erase(id);
        abortReasons_.erase(id);
        records_.erase(id);
    }
    notes_->removeStore(id);
    {
        std::lock_guard lock(encryptedMutex_);
        encrypted_.erase(id);
    }
    passphrases_->discard(id);
}

}  // namespace zorvik::archivefs
