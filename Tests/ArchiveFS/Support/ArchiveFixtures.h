#pragma once
// Shared helpers of the archive tests: a scratch folder, files, archives made by the usual
// command-line tools, and a small assembler of ZIP central directories.

#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "LocalFS/LocalFS.h"
#include "ArchiveFS/Writing/ArchiveWriter.h"
#include "Platform/TempFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <cstdio>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

namespace zorvik::archivefs::testing {

namespace fs = std::filesystem;

class Scratch {
public:
    const fs::path& path() const { return folder_.path(); }
    fs::path operator/(const std::string& name) const { return folder_.path() / name; }

    fs::path write(const std::string& name, const std::string& bytes) const {
        fs::path p = *this / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    // Runs a shell command inside the folder; true when it exits 0.
    bool run(const std::string& command) const {
        std::string line = "cd '" + path().string() + "' && { " + command + " ; } >/dev/null 2>&1";
        return std::system(line.c_str()) == 0;
    }

private:
    platform::testing::TempFolder folder_;
};

inline std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An open read-only descriptor, closed at the end of the scope.
class FD {
public:
    explicit FD(const fs::path& p, int flags = O_RDONLY | O_CLOEXEC) : fd_(::open(p.c_str(), flags, 0644)) {}
    explicit FD(int fd) : fd_(fd) {}
    ~FD() {
        if (fd_ >= 0) ::close(fd_);
    }
    FD(const FD&) = delete;
    FD& operator=(const FD&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Little-endian pieces of a ZIP central directory.
inline std::string le(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

inline std::string extraField(std::uint16_t id, const std::string& data) {
    return le(id, 2) + le(data.size(), 2) + data;
}

struct CentralEntry {
    std::string name = {};
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint8_t host = 3;
    std::uint32_t compressed = 0;
    std::uint32_t uncompressed = 0;
    std::string extra = {};
    std::string comment = {};
};

inline std::string centralHeader(const CentralEntry& e) {
    return le(0x02014b50, 4) + le(static_cast<std::uint16_t>(e.host << 8 | 20), 2) + le(20, 2) + le(e.flags, 2) +
           le(e.method, 2) + le(0, 4) + le(0, 4) + le(e.compressed, 4) + le(e.uncompressed, 4) +
           le(e.name.size(), 2) + le(e.extra.size(), 2) + le(e.comment.size(), 2) + le(0, 2) + le(0, 2) + le(0, 4) +
           le(0, 4) + e.name + e.extra + e.comment;
}

inline std::string endOfDirectory(std::uint16_t total, std::uint32_t size, std::uint32_t offset,
                                  const std::string& comment = {}) {
    return le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(total, 2) + le(total, 2) + le(size, 4) + le(offset, 4) +
           le(comment.size(), 2) + comment;
}

// A file of some leading bytes, the central directory of the entries and its end record.
inline std::string zipBytes(const std::vector<CentralEntry>& entries, const std::string& comment = {}) {
    std::string lead = "PK\x03\x04 local data stands here";
    std::string directory;
    for (const auto& e : entries) directory += centralHeader(e);
    return lead + directory +
           endOfDirectory(static_cast<std::uint16_t>(entries.size()), static_cast<std::uint32_t>(directory.size()),
                          static_cast<std::uint32_t>(lead.size()), comment);
}

// One entry of an archive written by the archive writer, with any path bytes the test wants.
struct FixtureEntry {
    std::string path;
    ArchiveEntryKind kind = ArchiveEntryKind::file;
    std::string data = {};
    std::optional<std::string> link = {};  // symbolic-link or hard-link target
    std::uint16_t mode = 0644;
};

// Writes the entries, in order, into a new archive file (pax by default).
inline fs::path makeArchive(const fs::path& file, const std::vector<FixtureEntry>& entries,
                            ArchiveWriteFormat format = ArchiveWriteFormat::pax) {
    fs::create_directories(file.parent_path());
    FD fd(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
    auto writer = ArchiveWriter::open(fd.get(), ZipWriteOptions{format, false, true});
    if (!writer) return {};
    for (const auto& e : entries) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(e.data.data());
        ArchiveWriter::RawEntry raw;
        raw.pathBytes = e.path;
        raw.kind = e.kind;
        raw.mode = e.mode;
        raw.mtime = std::chrono::system_clock::from_time_t(1'600'000'000);
        if (e.kind == ArchiveEntryKind::file) {
            raw.declaredSize = static_cast<std::int64_t>(e.data.size());
            raw.contents = std::span<const std::uint8_t>(bytes, e.data.size());
        }
        if (e.link) raw.linkTarget = *e.link;
        if (!(*writer)->addRaw(raw)) return {};
    }
    if (!(*writer)->finish()) return {};
    return file;
}

// `count` files f0000 … in the folder `folder` (none: at the root).
inline std::vector<FixtureEntry> manyFiles(std::size_t count, const std::string& folder = {}) {
    std::vector<FixtureEntry> out;
    out.reserve(count);
    char name[32];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "f%05zu", i);
        out.push_back({folder.empty() ? std::string(name) : folder + "/" + name});
    }
    return out;
}

// Collects the registry's run events; installed as its observer.
class EventLog {
public:
    ArchiveRunObserver observer() {
        return [this](const filekitcore::ArchiveID&, const ArchiveRunEvent& event) {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        };
    }
    std::vector<ArchiveRunEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    template <class T>
    int count() const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& e : events_) n += e.is<T>() ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ArchiveRunEvent> events_;
};

// Holds whoever passes until it is opened; counts arrivals. Waits are bounded guards.
class Gate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return open_; });
    }
    bool waitArrived(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return arrived_ >= n; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

// Waits (bounded) until the condition holds.
template <class Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// A registry on a manual clock and the archive backend over it, with the application's intervals.
struct ArchiveBackend {
    Scratch scratch;
    std::shared_ptr<filekitcore::ManualClock> clock = std::make_shared<filekitcore::ManualClock>();
    std::shared_ptr<ArchiveRegistry> registry = std::make_shared<ArchiveRegistry>(std::nullopt, clock);
    std::shared_ptr<ArchiveFileSystem> fs = std::make_shared<ArchiveFileSystem>(
        registry, std::make_shared<localfs::LocalFS>(nullptr), ArchiveIndexBuilder::PartialPolicy::standard(),
        std::chrono::seconds(1), std::chrono::milliseconds(250));

    // The root of the registered archive.
    filekitcore::FSPath open(const fs::path& file, std::optional<filekitcore::ArchiveID> parent = std::nullopt,
                             std::optional<filekitcore::FSPath> origin = std::nullopt) {
        auto id = registry->registerArchive(origin.value_or(filekitcore::FSPath::local(file.string())), file, parent);
        if (!id) return {};
        return filekitcore::FSPath(filekitcore::FSEndpoint::archive(*id), {}, true);
    }
};

struct Drained {
    std::vector<std::vector<filekitcore::FileItem>> batches;
    bool ended = false;
    std::optional<filekitcore::AnyError> error;

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& b : batches) {
            for (const auto& item : b) out.push_back(item.name);
        }
        return out;
    }
    std::optional<std::int32_t> errnoValue() const { return error ? error->errnoValue() : std::nullopt; }
};

inline Drained drain(filekitcore::Stream<filekitcore::ListingEvent> stream) {
    Drained out;
    while (true) {
        auto next = stream.next();
        if (!next) {
            out.error = next.error();
            return out;
        }
        if (!*next) return out;
        if (auto* items = (*next)->items()) out.batches.push_back(*items);
        if ((*next)->isEnd()) out.ended = true;
    }
}

inline std::expected<std::string, filekitcore::AnyError> readEntry(filekitcore::BlockStream stream) {
    std::string out;
    while (true) {
        auto next = stream.next();
        if (!next) return std::unexpected(next.error());
        if (!*next) return out;
        out.append((*next)->begin(), (*next)->end());
    }
}

}  // namespace zorvik::archivefs::testing
