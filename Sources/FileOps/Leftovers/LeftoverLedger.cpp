#include "FileOps/Leftovers/LeftoverLedger.h"

#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Operations/Writing.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "Platform/WholeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace zorvik::fileops {

using filekitcore::AnyError;
using filekitcore::EntryIdentity;
using filekitcore::FSPath;
using filekitcore::Uuid;
using filekitcore::WriteError;

namespace {

FSPath localPath(const std::filesystem::path& url) { return FSPath::local(url.native()); }

// The text without its last component: "/" for a component right below the root, empty for a
// single name.
std::string withoutLastComponent(const std::string& text) {
    const auto slash = text.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return text.substr(0, slash);
}

bool flushIsUnsupported(int error) {
    return error == EINVAL || error == ENOTTY || error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace

LeftoverLedger::LeftoverLedger(std::filesystem::path root, Uuid owner, std::shared_ptr<const LeftoverVolumes> volumes)
    : LeftoverLedger(std::move(root), owner, std::move(volumes), systemDurableSync) {}

LeftoverLedger::LeftoverLedger(std::filesystem::path root, Uuid owner, std::shared_ptr<const LeftoverVolumes> volumes,
                               SyncFunction durableSync)
    : root_(std::move(root)), owner_(owner), volumes_(std::move(volumes)), durableSync_(std::move(durableSync)) {}

int LeftoverLedger::systemDurableSync(int fd, DurableSync strength) {
    const int result = strength == DurableSync::full ? ::fsync(fd) : ::fdatasync(fd);
    return result == -1 ? errno : 0;
}

// MARK: Arming and servers

void LeftoverLedger::arm() {
    std::lock_guard lock(armedLock_);
    armed_ = true;
}

bool LeftoverLedger::isArmed() const {
    std::lock_guard lock(armedLock_);
    return armed_;
}

void LeftoverLedger::resolveServers(ServerResolver resolver) {
    std::lock_guard lock(serverLock_);
    serverSources_ = std::move(resolver);
}

std::optional<LeftoverServer> LeftoverLedger::server(const filekitcore::SFTPConnectionID& connection) const {
    ServerResolver resolver;
    {
        std::lock_guard lock(serverLock_);
        resolver = serverSources_;
    }
    if (!resolver) return std::nullopt;
    return resolver(connection);
}

// MARK: Writing files

std::expected<void, AnyError> LeftoverLedger::writeFile(const std::string& bytes, const std::filesystem::path& url,
                                                       std::optional<DurableSync> strength) const {
    const int fd = ::open(url.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(WriteError::posix(errno, localPath(url)));

    const ssize_t written = ::write(fd, bytes.data(), bytes.size());  // once: a short count is a failure
    int flushError = 0;
    if (strength) {
        flushError = durableSync_(fd, *strength);
        if (flushIsUnsupported(flushError)) flushError = ::fsync(fd) == -1 ? errno : 0;
    }
    const bool closed = ::close(fd) == 0;
    if (written != static_cast<ssize_t>(bytes.size()) || flushError != 0 || !closed) {
        ::unlink(url.c_str());
        return std::unexpected(WriteError::posix(EIO, localPath(url)));
    }
    return {};
}

std::expected<std::filesystem::path, AnyError> LeftoverLedger::writeNewFile(const std::vector<LedgerLine>& lines,
                                                                           std::optional<DurableSync> strength) {
    if (!isArmed()) return std::unexpected(LedgerError{});
    const auto bytes = encodeLedgerLines(lines);
    if (!bytes) return std::unexpected(WriteError::posix(EINVAL, localPath(root_)));

    std::error_code ec;
    std::filesystem::create_directories(root_, ec);
    if (ec) return std::unexpected(WriteError::posix(ec.value(), localPath(root_)));

    auto url = root_ / ledgerFileName(owner_, Uuid::random(), /*rewrite=*/false);
    if (auto written = writeFile(*bytes, url, strength); !written) return std::unexpected(written.error());
    return url;
}

// MARK: Flush strength

std::optional<std::uint64_t> LeftoverLedger::device(std::string path) {
    if (path.empty()) path = "/";
    for (;;) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) return static_cast<std::uint64_t>(st.st_dev);
        if (path == "/") return std::nullopt;
        path = withoutLastComponent(path);
        if (path.empty()) path = "/";
    }
}

LeftoverLedger::DurableSync LeftoverLedger::syncFor(const std::vector<std::string>& folders) const {
    const auto ledgerDevice = device(root_.native());
    if (!ledgerDevice) return DurableSync::full;
    // The folders of one job mostly share a parent that exists, below which they are still to be
    // made: the parent is asked about once.
    std::unordered_map<std::string, std::optional<std::uint64_t>> known;
    auto deviceOf = [&](std::string path) {
        if (path.empty()) path = "/";
        std::vector<std::string> passed;  // the paths that do not exist, the folder's own first
        std::optional<std::uint64_t> found;
        for (;;) {
            if (auto it = known.find(path); it != known.end()) {
                found = it->second;
                break;
            }
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0) {
                found = static_cast<std::uint64_t>(st.st_dev);
                known.emplace(path, found);
                break;
            }
            if (path == "/") {
                known.emplace(path, std::nullopt);
                break;
            }
            passed.push_back(path);
            path = withoutLastComponent(path);
            if (path.empty()) path = "/";
        }
        for (auto& missing : passed) known.emplace(std::move(missing), found);
        return found;
    };
    for (const auto& folder : folders)
        if (deviceOf(folder) != ledgerDevice) return DurableSync::full;
    return DurableSync::barrier;
}

// MARK: Entry files

std::expected<EntryRecord, AnyError> LeftoverLedger::record(const LeftoverEntry& entry, std::optional<JobID> job) {
    std::optional<DurableSync> strength;
    if (entry.kind == LeftoverKind::undo || entry.kind == LeftoverKind::rn || entry.kind == LeftoverKind::aside ||
        entry.kind == LeftoverKind::link)
        strength = syncFor({withoutLastComponent(entry.location.absolutePath)});
    // A backup whose place a flushed line recorded ahead: that line keeps it across a crash.
    if (strength && entry.kind == LeftoverKind::undo && isCovered(entry.location.absolutePath)) strength.reset();

    auto url = writeNewFile({LedgerLine{entry, std::nullopt, std::nullopt, std::nullopt}}, strength);
    if (!url) return std::unexpected(url.error());
    {
        std::lock_guard lock(ownLock_);
        own_.insert_or_assign(url->native(), entry);
    }
    if (job) {
        std::lock_guard lock(jobOfLock_);
        jobOf_.insert_or_assign(url->native(), *job);
    }
    return EntryRecord{std::move(*url)};
}

std::expected<EntryRecord, AnyError> LeftoverLedger::recordGroup(const std::vector<LeftoverEntry>& entries) {
    std::vector<std::string> folders;
    bool flushed = false;
    std::vector<LedgerLine> lines;
    lines.reserve(entries.size());
    for (const auto& entry : entries) {
        if (entry.kind == LeftoverKind::undo || entry.kind == LeftoverKind::rn || entry.kind == LeftoverKind::aside ||
        entry.kind == LeftoverKind::link) {
            flushed = true;
            auto folder = withoutLastComponent(entry.location.absolutePath);
            if (std::ranges::find(folders, folder) == folders.end()) folders.push_back(std::move(folder));
        }
        lines.push_back(LedgerLine{entry, std::nullopt, std::nullopt, std::nullopt});
    }
    std::optional<DurableSync> strength;
    if (flushed) strength = syncFor(folders);
    auto url = writeNewFile(lines, strength);
    if (!url) return std::unexpected(url.error());
    return EntryRecord{std::move(*url)};
}

std::expected<void, AnyError> LeftoverLedger::recordCovers(const std::vector<LeftoverEntry>& entries) {
    if (entries.empty()) return {};
    std::vector<std::string> folders;
    std::vector<LedgerLine> lines;
    lines.reserve(entries.size());
    for (const auto& entry : entries) {
        auto folder = withoutLastComponent(entry.location.absolutePath);
        if (std::ranges::find(folders, folder) == folders.end()) folders.push_back(std::move(folder));
        lines.push_back(LedgerLine{entry, std::nullopt, std::nullopt, std::nullopt});
    }
    auto url = writeNewFile(lines, syncFor(folders));
    if (!url) return std::unexpected(url.error());
    std::lock_guard lock(coverLock_);
    std::size_t& count = coverLines_[url->native()];
    for (const auto& entry : entries)
        if (covers_.emplace(entry.location.absolutePath, url->native()).second) ++count;
    if (count == 0) {
        // Every place was recorded ahead already: the older lines stand for them.
        coverLines_.erase(url->native());
        ::unlink(url->c_str());
    }
    return {};
}

bool LeftoverLedger::isCovered(const std::string& absolutePath) const {
    std::lock_guard lock(coverLock_);
    return covers_.contains(absolutePath);
}

void LeftoverLedger::releaseCover(const std::string& absolutePath) {
    std::string emptied;
    {
        std::lock_guard lock(coverLock_);
        const auto it = covers_.find(absolutePath);
        if (it == covers_.end()) return;
        const auto lines = coverLines_.find(it->second);
        if (lines != coverLines_.end() && --lines->second == 0) {
            emptied = lines->first;
            coverLines_.erase(lines);
        }
        covers_.erase(it);
    }
    if (!emptied.empty()) ::unlink(emptied.c_str());
}

bool LeftoverLedger::appendAhead(const LeftoverEntry& entry) {
    std::string url;
    {
        std::lock_guard lock(coverLock_);
        const auto it = covers_.find(entry.location.absolutePath);
        if (it == covers_.end()) return false;
        url = it->second;
    }
    const auto bytes = encodeLedgerLines(std::vector{LedgerLine{entry, std::nullopt, std::nullopt, std::nullopt}});
    if (!bytes) return false;
    const int fd = ::open(url.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // One write: appends of other rows land before or after the line, never inside it.
    const ssize_t written = ::write(fd, bytes->data(), bytes->size());
    const bool closed = ::close(fd) == 0;
    return written == static_cast<ssize_t>(bytes->size()) && closed;
}

std::optional<EntryRecord> LeftoverLedger::recordServerLeftover(const filekitcore::CreatedFileLeftBehind& leftBehind) {
    const auto* connection = leftBehind.path.endpoint().sftpID();
    if (connection == nullptr) return std::nullopt;
    const auto identity = server(*connection);
    if (!identity) return std::nullopt;

    LeftoverEntry entry;
    entry.kind = LeftoverKind::probe;
    entry.location = VolumeKey::server(identity->source, leftBehind.path.posix(), identity->sortedHostKeys());
    entry.identity = leftBehind.identity;
    entry.owner = owner_;
    entry.discard = false;
    auto made = record(entry);
    if (!made) return std::nullopt;
    return *made;
}

void LeftoverLedger::change(const std::filesystem::path& url, const std::function<void(LeftoverEntry&)>& apply) {
    LeftoverEntry changed;
    {
        std::lock_guard lock(ownLock_);
        const auto it = own_.find(url.native());
        if (it == own_.end()) return;
        apply(it->second);
        changed = it->second;
    }
    const auto bytes = encodeLedgerLines(std::vector{LedgerLine{changed, std::nullopt, std::nullopt, std::nullopt}});
    if (!bytes) return;
    const auto rewrite = root_ / ledgerFileName(owner_, Uuid::random(), /*rewrite=*/true);
    if (!writeFile(*bytes, rewrite, std::nullopt)) return;
    if (::rename(rewrite.c_str(), url.c_str()) != 0) {
        ::unlink(rewrite.c_str());
        return;
    }
    // A remove() that ran while the file was rewritten must not see its file come back.
    bool stillOwn = false;
    {
        std::lock_guard lock(ownLock_);
        stillOwn = own_.contains(url.native());
    }
    if (!stillOwn) ::unlink(url.c_str());
}

void LeftoverLedger::update(const EntryRecord& record, const std::optional<EntryIdentity>& identity) {
    change(record.file, [&](LeftoverEntry& entry) { entry.identity = identity; });
}

void LeftoverLedger::markDiscard(const EntryRecord& record, bool discard) {
    change(record.file, [&](LeftoverEntry& entry) { entry.discard = discard; });
}

void LeftoverLedger::markKept(const EntryRecord& record, const std::optional<EntryIdentity>& identity) {
    change(record.file, [&](LeftoverEntry& entry) {
        entry.discard = false;
        entry.identity = identity;
    });
}

void LeftoverLedger::reclassify(const EntryRecord& record, LeftoverKind kind, bool clearingIdentity) {
    change(record.file, [&](LeftoverEntry& entry) {
        entry.kind = kind;
        if (clearingIdentity) entry.identity.reset();
    });
}

void LeftoverLedger::markDiscardBackups(const std::vector<JobID>& jobs) {
    const std::unordered_set<JobID> wanted(jobs.begin(), jobs.end());
    if (wanted.empty()) return;
    std::vector<std::string> urls;
    {
        std::lock_guard lock(jobOfLock_);
        for (const auto& [url, job] : jobOf_)
            if (wanted.contains(job)) urls.push_back(url);
    }
    for (const auto& url : urls) {
        bool isBackup = false;
        {
            std::lock_guard lock(ownLock_);
            const auto it = own_.find(url);
            isBackup = it != own_.end() && it->second.kind == LeftoverKind::undo;
        }
        if (!isBackup) continue;
        // The kind is checked again under the lock: another thread may have reclassified it.
        change(url, [](LeftoverEntry& entry) {
            if (entry.kind == LeftoverKind::undo) entry.discard = true;
        });
    }
}

void LeftoverLedger::noteJobEnded(JobID job) {
    std::vector<std::string> urls;
    {
        std::lock_guard lock(jobOfLock_);
        for (const auto& [url, of] : jobOf_)
            if (of == job) urls.push_back(url);
    }
    std::vector<std::string> names;
    {
        std::lock_guard lock(ownLock_);
        for (const auto& url : urls)
            if (const auto it = own_.find(url); it != own_.end() && it->second.kind == LeftoverKind::undo)
                names.push_back(std::filesystem::path(url).filename().native());
    }
    if (names.empty()) return;
    std::ranges::sort(names);
    LedgerLine line;
    line.endedBackups = std::move(names);
    (void)writeNewFile({line}, std::nullopt);
}

std::optional<EntryRecord> LeftoverLedger::ownRecord(LeftoverKind kind, const FSPath& path) const {
    const std::string text = path.posix();
    std::lock_guard lock(ownLock_);
    for (const auto& [url, entry] : own_)
        if (entry.kind == kind && entry.location.absolutePath == text) return EntryRecord{url};
    return std::nullopt;
}

void LeftoverLedger::remove(const EntryRecord& record) {
    std::optional<std::string> place;
    {
        std::lock_guard lock(ownLock_);
        if (const auto it = own_.find(record.file.native()); it != own_.end()) {
            place = it->second.location.absolutePath;
            own_.erase(it);
        }
    }
    {
        std::lock_guard lock(jobOfLock_);
        jobOf_.erase(record.file.native());
    }
    ::unlink(record.file.c_str());
    // The entry is gone from its place (or committed): a line recorded ahead for it goes too.
    if (place) releaseCover(*place);
}

// MARK: Job files

std::expected<JobRecord, AnyError> LeftoverLedger::recordJob(std::uint64_t token, const VolumeKey& volume,
                                                             const std::vector<std::string>& folders) {
    DurableSync strength = DurableSync::full;
    if (!volume.isServer()) {
        std::vector<std::string> places;
        if (folders.empty()) places.push_back(volume.absolutePath);
        const std::string root = volume.volumeRoot().absolutePath;
        for (const auto& folder : folders) places.push_back(volume.hasVolumeIdentity() ? VolumeKey::placed(root, folder) : folder);
        strength = syncFor(places);
    }
    LedgerLine header;
    header.job = LedgerLine::JobHeader{tokenText(token), volume, folders, owner_};
    auto url = writeNewFile({header}, strength);
    if (!url) return std::unexpected(url.error());
    return JobRecord{std::move(*url), token, volume, folders};
}

void LeftoverLedger::appendReservation(const JobRecord& job, const VolumeKey& location, const EntryIdentity& identity) {
    if (!isArmed()) return;
    LedgerLine line;
    line.reservation = LedgerLine::Reservation{location, identity};
    const auto bytes = encodeLedgerLines(std::vector{line});
    if (!bytes) return;
    const int fd = ::open(job.file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t written = ::write(fd, bytes->data(), bytes->size());
    ::close(fd);
}

void LeftoverLedger::park(const std::vector<JobRecord>& jobs) {
    std::lock_guard lock(parkedLock_);
    for (const auto& job : jobs) parked_.insert(job.file.native());
}

bool LeftoverLedger::isParked(const std::filesystem::path& url) const {
    std::lock_guard lock(parkedLock_);
    return parked_.contains(url.native());
}

void LeftoverLedger::discardJobFile(const std::filesystem::path& url) {
    {
        std::lock_guard lock(parkedLock_);
        parked_.erase(url.native());
    }
    {
        std::lock_guard lock(ownLock_);
        own_.erase(url.native());
    }
    {
        std::lock_guard lock(jobOfLock_);
        jobOf_.erase(url.native());
    }
    ::unlink(url.c_str());
}

// MARK: Reading

std::vector<LeftoverLedger::StoredFile> LeftoverLedger::storedFiles() const {
    std::vector<std::string> names;
    {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(root_.c_str()), ::closedir);
        if (!dir) return {};
        while (const dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
    }
    std::ranges::sort(names);
    std::vector<StoredFile> files;
    for (const auto& name : names)
        if (const auto parsed = parseLedgerFileName(name)) files.push_back(StoredFile{parsed->owner, root_ / name, parsed->isRewrite});
    return files;
}

std::optional<std::vector<LedgerLine>> LeftoverLedger::lines(const std::filesystem::path& url) {
    const auto content = platform::readWholeRegularFile(url, platform::WholeFileLimits{.followLinks = false, .maxBytes = maxFileSize});
    if (!content || !*content) return std::nullopt;
    return decodeLedgerLines(**content);
}

}  // namespace zorvik::fileops
