// Watching an archive: its file is polled every interval and compared with the last stamp known;
// a nested archive also polls the outermost archive's local file.

#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Library/ArchiveStamp.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <sys/stat.h>

namespace zorvik::archivefs {

using namespace filekitcore;

namespace {

// One thread per running watch, made on demand; a watch blocks its thread until it ends.
WorkerPool& watchPool() {
    static auto* pool = &WorkerPool::lifelong("zorvik.arcwatch", 1024);
    return *pool;
}

// What lstat tells of the outer file: size, modification time, inode, status-change time.
struct OuterFingerprint {
    std::int64_t size = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
    std::uint64_t ino = 0;
    std::int64_t ctimeSeconds = 0;
    std::int64_t ctimeNanoseconds = 0;
    bool operator==(const OuterFingerprint&) const = default;
};

std::optional<OuterFingerprint> outerStamp(const std::optional<std::filesystem::path>& file) {
    if (!file) return std::nullopt;
    struct stat st {};
    if (::lstat(file->c_str(), &st) != 0) return std::nullopt;
    return OuterFingerprint{st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                            st.st_ino,  st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

std::optional<ArchiveStamp> currentStamp(const std::filesystem::path& file) {
    auto stamp = ArchiveStamp::of(file);
    if (!stamp) return std::nullopt;
    return *stamp;
}

}  // namespace

Stream<FSChange> ArchiveFileSystem::watch(const FSPath& folder) {
    const ArchiveID* id = folder.endpoint().archiveID();
    if (id == nullptr) return Stream<FSChange>::finished();
    auto info = registry_->info(*id);
    if (!info) return Stream<FSChange>::finished();

    std::optional<std::filesystem::path> outerFile;
    if (info->parent) {
        if (auto outer = registry_->outermost(*id); outer && outer->second.origin.isLocal()) {
            outerFile = outer->second.localFile;
        }
    }

    auto [stream, continuation] = makeStream<FSChange>();
    TaskContext context = TaskContext::makeRoot();
    continuation.onTermination([context](StreamTermination) { context.requestStop(); });
    watchPool().submit(context, [registry = registry_, interval = watchInterval_, localFile = info->localFile,
                                 baseline = std::optional<ArchiveStamp>(info->stampAtOpen), outerFile, folder,
                                 continuation, context]() mutable {
        Clock& clock = registry->clock();
        auto outerBaseline = outerStamp(outerFile);
        const std::stop_token stop = context.stopToken();
        while (!stop.stop_requested()) {
            const auto stamp = currentStamp(localFile);
            const auto outer = outerStamp(outerFile);
            if (stamp != baseline || outer != outerBaseline) {
                continuation.yield(FSChange::invalidated(folder));
                baseline = stamp;
                outerBaseline = outer;
            }
            clock.sleepUntil(clock.now() + interval, stop);
        }
    });
    return std::move(stream);
}

}  // namespace zorvik::archivefs
