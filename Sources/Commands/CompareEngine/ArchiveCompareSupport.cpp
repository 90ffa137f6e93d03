#include "Commands/CompareEngine/ArchiveCompareSupport.h"

#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Index/ArchiveIndex.h"
#include "ArchiveFS/Library/ArchivePassReader.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/ArchiveBook.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Paths/FileItem.h"
#include "FileKitCore/StreamingDigest.h"

#include <openssl/evp.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <unordered_map>
#include <utility>

namespace zorvik::commands {

using archivefs::ArchiveEntryKind;
using archivefs::ArchiveFormat;
using archivefs::ArchiveIndex;
using archivefs::ArchiveIndexEntry;
using archivefs::ArchiveInfo;
using filekitcore::AnyError;
using filekitcore::ArchiveID;
using filekitcore::CancellationError;
using filekitcore::FSPath;
using filekitcore::PosixError;
using filekitcore::TaskContext;
using filekitcore::StreamingDigest::ReadFailure;

namespace {

// The digest of one archive entry: the bytes hashed (its declared size) and their SHA-256.
struct Digest {
    std::int64_t size = 0;
    filekitcore::StreamingDigest::Digest sha256{};
};

// Entry key to digest.
using DigestMap = std::unordered_map<std::string, Digest>;
using PassResult = std::expected<std::shared_ptr<const DigestMap>, AnyError>;

// The compact key of an archive path: each component's bytes followed by a zero byte.
std::string entryKey(const std::vector<std::string>& components) {
    std::size_t length = 0;
    for (const auto& c : components) length += c.size() + 1;
    std::string key;
    key.reserve(length);
    for (const auto& c : components) {
        key += c;
        key += '\0';
    }
    return key;
}

struct Loaded {
    ArchiveInfo info;
    std::shared_ptr<const ArchiveIndex> index;
};

// One hashing pass: its context (stopped by its waiters, beginRun and endRun) and the result
// every waiter shares.
struct Pass {
    TaskContext context = TaskContext::makeRoot();
    std::uint64_t run = 0;
    std::atomic<bool> exited{false};

    void finish(PassResult r) {
        std::lock_guard lock(mutex_);
        result_.emplace(std::move(r));
        ready_.notify_all();
    }
    // None when `stop` came first.
    std::optional<PassResult> wait(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait(lock, stop, [&] { return result_.has_value(); })) return std::nullopt;
        return *result_;
    }
    PassResult wait() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return result_.has_value(); });
        return *result_;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::optional<PassResult> result_;
};

struct EvpFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

AnyError eio(const FSPath& path) { return AnyError(ReadFailure(path, AnyError(PosixError(EIO)))); }

bool isRegularFile(const ArchiveIndexEntry& e) { return e.kind == ArchiveEntryKind::file; }

// One forward read over the archive that hashes every file entry with a declared size above 0
// (and the content entries of hard links), in stream order. An entry whose bytes do not match
// its declared size gets no digest. Runs on the pass's own thread, in the pass's context.
PassResult hashArchive(const archivefs::ArchiveRegistry& registry, const ArchiveID& id, const Loaded& loaded,
                       const ArchiveCompareSupport::Progress& progress) {
    const std::stop_token stop = TaskContext::current().stopToken();
    const ArchiveIndex& index = *loaded.index;
    const archivefs::ArchiveEntryKeys keys = registry.passphrases().keys(id);

    std::vector<const ArchiveIndexEntry*> wanted;
    std::set<std::int64_t> positions;
    for (const ArchiveIndexEntry& e : index.all) {
        if (isRegularFile(e) && e.streamPosition && e.declaredSize && *e.declaredSize > 0) {
            wanted.push_back(&e);
            positions.insert(*e.streamPosition);
        }
    }
    std::vector<std::pair<const ArchiveIndexEntry*, const ArchiveIndexEntry*>> links;
    for (const ArchiveIndexEntry& e : index.all) {
        if (e.kind != ArchiveEntryKind::hardlink) continue;
        const ArchiveIndexEntry* content = index.linkContent(e);
        if (content == nullptr || !isRegularFile(*content) || !content->streamPosition) continue;
        links.emplace_back(&e, content);
        if (content->declaredSize && *content->declaredSize >= 1 && positions.insert(*content->streamPosition).second)
            wanted.push_back(content);
    }
    std::stable_sort(wanted.begin(), wanted.end(), [](const ArchiveIndexEntry* a, const ArchiveIndexEntry* b) {
        return a->streamPosition.value_or(0) < b->streamPosition.value_or(0);
    });

    archivefs::ArchivePassReader reader(
        loaded.info.localFile, loaded.info.format,
        archivefs::ArchivePassReader::Stamp{loaded.info.sizeAtOpen, loaded.info.mtimeAtOpen, std::nullopt}, keys);
    struct Closing {
        archivefs::ArchivePassReader& reader;
        ~Closing() { reader.closeFile(); }
    } closing{reader};

    std::unique_ptr<EVP_MD_CTX, EvpFree> sha(EVP_MD_CTX_new());
    if (!sha) return std::unexpected(AnyError(PosixError(ENOMEM)));
    std::vector<std::uint8_t> buffer(ArchiveCompareSupport::passBufferSize);
    std::map<std::int64_t, Digest> byPosition;
    for (const ArchiveIndexEntry* entry : wanted) {
        if (stop.stop_requested()) return std::unexpected(AnyError(CancellationError()));
        if (auto same = reader.verifyUnchanged(); !same) return std::unexpected(AnyError(same.error()));
        if (auto at = reader.seek(*entry->streamPosition, entry->rawPath); !at) return std::unexpected(at.error());
        if (EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1) return std::unexpected(AnyError(PosixError(ENOMEM)));
        const std::int64_t declared = *entry->declaredSize;
        std::int64_t total = 0;
        while (true) {
            auto count = reader.read(std::span<std::uint8_t>(buffer));
            if (!count) return std::unexpected(AnyError(count.error()));
            if (*count == 0) break;
            total += static_cast<std::int64_t>(*count);
            if (total > declared) break;
            EVP_DigestUpdate(sha.get(), buffer.data(), *count);
            if (progress) progress(static_cast<std::int64_t>(*count));
            if (stop.stop_requested()) return std::unexpected(AnyError(CancellationError()));
        }
        if (total != declared) continue;
        Digest digest{total, {}};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(sha.get(), digest.sha256.data(), &length) != 1 || length != digest.sha256.size())
            return std::unexpected(AnyError(PosixError(EIO)));
        byPosition[*entry->streamPosition] = digest;
    }
    if (auto same = reader.verifyUnchanged(); !same) return std::unexpected(AnyError(same.error()));

    auto map = std::make_shared<DigestMap>();
    for (const ArchiveIndexEntry& e : index.all) {
        if (!isRegularFile(e) || !e.streamPosition) continue;
        if (auto found = byPosition.find(*e.streamPosition); found != byPosition.end())
            (*map)[entryKey(e.path)] = found->second;
    }
    for (const auto& [link, content] : links)
        if (auto found = byPosition.find(*content->streamPosition); found != byPosition.end())
            (*map)[entryKey(link->path)] = found->second;
    return std::shared_ptr<const DigestMap>(std::move(map));
}

}  // namespace

struct ArchiveCompareSupport::Impl {
    struct State {
        std::unordered_map<ArchiveID, Loaded> loaded;
        std::unordered_map<ArchiveID, std::shared_ptr<Pass>> passes;
        std::unordered_map<ArchiveID, std::shared_ptr<const DigestMap>> digests;
        std::unordered_map<ArchiveID, AnyError> failures;
        std::uint64_t run = 0;  // counts beginRun(), so that a pass of an earlier run stores nothing
    };

    std::shared_ptr<archivefs::ArchiveRegistry> registry;
    VerifyServerFile verifyServerFile;
    Unlock unlock;

    mutable std::mutex mutex;
    State state;

    // Every pass thread not yet joined; guarded apart from the state, joined without either lock.
    std::mutex threadsMutex;
    std::vector<std::pair<std::shared_ptr<Pass>, std::thread>> threads;
    std::atomic<std::int64_t> started{0};

    std::optional<Loaded> loadedOf(const ArchiveID& id) const {
        std::lock_guard lock(mutex);
        auto found = state.loaded.find(id);
        if (found == state.loaded.end()) return std::nullopt;
        return found->second;
    }
    std::optional<Loaded> loadedOf(const FSPath& path) const {
        const ArchiveID* id = path.endpoint().archiveID();
        if (id == nullptr) return std::nullopt;
        return loadedOf(*id);
    }

    // Joins the pass threads that have ended.
    void reap() {
        std::vector<std::thread> ended;
        {
            std::lock_guard lock(threadsMutex);
            auto still = std::partition(threads.begin(), threads.end(),
                                        [](const auto& t) { return !t.first->exited.load(); });
            for (auto it = still; it != threads.end(); ++it) ended.push_back(std::move(it->second));
            threads.erase(still, threads.end());
        }
        for (auto& t : ended) t.join();
    }

    void start(const std::shared_ptr<Pass>& pass, const ArchiveID& id, Loaded loaded, Progress progress) {
        reap();
        std::thread thread([pass, registry = registry, id, loaded = std::move(loaded), progress = std::move(progress)] {
            pthread_setname_np(pthread_self(), "cmp-pass");
            {
                TaskContext::Scope scope(pass->context);
                pass->finish(hashArchive(*registry, id, loaded, progress));
            }
            pass->exited.store(true);
        });
        std::lock_guard lock(threadsMutex);
        threads.emplace_back(pass, std::move(thread));
    }

    // The digest map of a loaded archive: known, failed before in this run, from the running
    // pass, or from a new one. A waiter that is stopped stops the pass and waits for its end.
    PassResult digests(const ArchiveID& id, const Progress& progress) {
        std::shared_ptr<Pass> pass;
        std::optional<Loaded> toStart;
        {
            std::lock_guard lock(mutex);
            if (auto d = state.digests.find(id); d != state.digests.end()) return d->second;
            if (auto f = state.failures.find(id); f != state.failures.end()) return std::unexpected(f->second);
            if (auto p = state.passes.find(id); p != state.passes.end()) {
                pass = p->second;
            } else if (auto l = state.loaded.find(id); l != state.loaded.end()) {
                pass = std::make_shared<Pass>();
                pass->run = state.run;
                state.passes.emplace(id, pass);
                toStart = l->second;
            } else {
                return std::unexpected(AnyError(PosixError(ENOENT)));
            }
        }
        if (toStart) {
            started.fetch_add(1);
            start(pass, id, std::move(*toStart), progress);
        }
        std::optional<PassResult> result = pass->wait(TaskContext::current().stopToken());
        if (!result) {
            pass->context.requestStop();
            result = pass->wait();
        }
        {
            std::lock_guard lock(mutex);
            if (state.run == pass->run) {
                if (auto p = state.passes.find(id); p != state.passes.end() && p->second == pass) state.passes.erase(p);
                if (*result)
                    state.digests[id] = **result;
                else if (!result->error().isCancellation())
                    state.failures.insert_or_assign(id, result->error());
            }
        }
        return *result;
    }

    std::expected<filekitcore::StreamingDigest::Digest, AnyError> digest(const FSPath& path, bool usesPass,
                                                                          std::int64_t expectedSize,
                                                                          filekitcore::FileSystem& fs,
                                                                          const Progress& progress) {
        if (usesPass) {
            const ArchiveID* id = path.endpoint().archiveID();
            if (id == nullptr) return std::unexpected(AnyError(PosixError(EINVAL)));
            PassResult map = digests(*id, progress);
            if (!map) return std::unexpected(map.error());
            auto found = (*map)->find(entryKey(path.components()));
            if (found == (*map)->end() || found->second.size != expectedSize) return std::unexpected(eio(path));
            return found->second.sha256;
        }
        std::atomic<std::int64_t> tally{0};
        auto counted = [&](std::int64_t n) {
            if (progress) progress(n);
            tally.fetch_add(n);
        };
        auto sha = filekitcore::StreamingDigest::sha256(path, fs, counted, TaskContext::current().stopToken());
        if (!sha) return std::unexpected(sha.error());
        if (tally.load() != expectedSize) return std::unexpected(eio(path));
        return *sha;
    }

    // The entry at the path of a loaded archive, a hard link replaced by its content entry.
    const ArchiveIndexEntry* entryOf(const Loaded& loaded, const FSPath& path, bool followLink) const {
        const ArchiveIndexEntry* entry = loaded.index->entryAt(path.components());
        if (entry != nullptr && followLink && entry->kind == ArchiveEntryKind::hardlink)
            if (const ArchiveIndexEntry* content = loaded.index->linkContent(*entry)) entry = content;
        return entry;
    }

    bool hasUnknownSize(const FSPath& path) const {
        const std::optional<Loaded> loaded = loadedOf(path);
        if (!loaded) return false;
        const ArchiveIndexEntry* entry = entryOf(*loaded, path, false);
        return entry != nullptr && isRegularFile(*entry) && !entry->declaredSize;
    }

    bool hasUnverifiedPassword(const FSPath& path) const {
        const std::optional<Loaded> loaded = loadedOf(path);
        if (!loaded) return false;
        const ArchiveIndexEntry* entry = entryOf(*loaded, path, true);
        if (entry == nullptr || !isRegularFile(*entry) || !entry->isEncrypted || !entry->streamPosition) return false;
        const auto assignment = registry->passphrases().assignment(*entry->streamPosition, *path.endpoint().archiveID());
        return !assignment || !assignment->verified;
    }

    bool usesPass(const FSPath& path) const {
        const std::optional<Loaded> loaded = loadedOf(path);
        if (!loaded) return false;
        const ArchiveFormat f = loaded->info.format;
        return f == ArchiveFormat::sevenZip || f == ArchiveFormat::tar || f == ArchiveFormat::raw;
    }
};

namespace {

// Reads the file to its end and drops the bytes: reading an encrypted entry through is what
// proves (or disproves) its pass phrase.
std::expected<void, AnyError> readToTheEnd(const FSPath& path, filekitcore::FileSystem& fs) {
    const std::stop_token stop = TaskContext::current().stopToken();
    filekitcore::BlockStream stream = fs.readContents(path);
    while (true) {
        auto next = stream.next(stop);
        if (stop.stop_requested()) return std::unexpected(AnyError(CancellationError()));
        if (!next) {
            if (next.error().isCancellation()) return std::unexpected(AnyError(CancellationError()));
            return std::unexpected(AnyError(ReadFailure(path, next.error())));
        }
        if (!*next) break;
    }
    if (stop.stop_requested()) return std::unexpected(AnyError(CancellationError()));
    return {};
}

}  // namespace

ArchiveCompareSupport::ArchiveCompareSupport(std::shared_ptr<archivefs::ArchiveRegistry> registry,
                                             VerifyServerFile verifyServerFile, Unlock unlock)
    : impl_(std::make_shared<Impl>()) {
    impl_->registry = std::move(registry);
    impl_->verifyServerFile = std::move(verifyServerFile);
    impl_->unlock = std::move(unlock);
}

ArchiveCompareSupport::~ArchiveCompareSupport() {
    std::vector<std::thread> all;
    {
        std::lock_guard lock(impl_->threadsMutex);
        for (auto& [pass, thread] : impl_->threads) {
            pass->context.requestStop();
            all.push_back(std::move(thread));
        }
        impl_->threads.clear();
    }
    for (auto& t : all) t.join();
}

void ArchiveCompareSupport::beginRun() {
    std::vector<std::shared_ptr<Pass>> running;
    {
        std::lock_guard lock(impl_->mutex);
        for (auto& [id, pass] : impl_->state.passes) running.push_back(pass);
        impl_->state.loaded.clear();
        impl_->state.passes.clear();
        impl_->state.digests.clear();
        impl_->state.failures.clear();
        ++impl_->state.run;
    }
    for (const auto& pass : running) pass->context.requestStop();
    impl_->reap();
}

void ArchiveCompareSupport::endRun() {
    std::vector<std::shared_ptr<Pass>> running;
    {
        std::lock_guard lock(impl_->mutex);
        for (auto& [id, pass] : impl_->state.passes) running.push_back(pass);
    }
    for (const auto& pass : running) pass->context.requestStop();
}

bool ArchiveCompareSupport::load(const ArchiveID& id) {
    if (impl_->loadedOf(id)) return true;
    auto index = impl_->registry->index(id, archivefs::ArchiveIndexBuilder::PartialPolicy::standard());
    if (!index || !*index) return false;
    if (!(*index)->isComplete && !(*index)->isTruncated) return false;
    std::optional<ArchiveInfo> info = impl_->registry->info(id);
    if (!info) return false;
    std::lock_guard lock(impl_->mutex);
    impl_->state.loaded.insert_or_assign(id, Loaded{std::move(*info), *index});
    return true;
}

bool ArchiveCompareSupport::isTruncated(const ArchiveID& id) const {
    const std::optional<Loaded> loaded = impl_->loadedOf(id);
    return loaded && loaded->index->isTruncated;
}

std::optional<ArchiveCompareFacts> ArchiveCompareSupport::facts(const filekitcore::FileItem& item,
                                                                const FSPath& at) const {
    const ArchiveID* id = at.endpoint().archiveID();
    if (id == nullptr) return std::nullopt;
    const std::optional<Loaded> loaded = impl_->loadedOf(*id);
    if (!loaded) return std::nullopt;
    for (const ArchiveIndexEntry* entry : loaded->index->entriesAt(at.components())) {
        if (archivefs::ArchiveFileSystem::item(*entry, *id).id != item.id) continue;
        ArchiveCompareFacts facts;
        facts.isUnsafeName = entry->isUnsafe();
        facts.isNotExtractable = entry->has(archivefs::ArchiveEntryMark::notExtractable);
        facts.hasNameConflict = entry->has(archivefs::ArchiveEntryMark::nameConflict);
        facts.hasLocalTime = entry->zipHasTimeField.has_value() && !*entry->zipHasTimeField;
        facts.hasUnknownSize = isRegularFile(*entry) && !entry->declaredSize;
        return facts;
    }
    return std::nullopt;
}

std::optional<ArchiveFormat> ArchiveCompareSupport::format(const ArchiveID& id) const {
    const std::optional<Loaded> loaded = impl_->loadedOf(id);
    if (!loaded) return std::nullopt;
    return loaded->info.format;
}

std::optional<std::int64_t> ArchiveCompareSupport::archiveBytes(const ArchiveID& id) const {
    const std::optional<Loaded> loaded = impl_->loadedOf(id);
    if (!loaded) return std::nullopt;
    return loaded->info.sizeAtOpen;
}

std::optional<FSPath> ArchiveCompareSupport::origin(const ArchiveID& id) const {
    const std::optional<ArchiveInfo> info = impl_->registry->info(id);
    if (!info) return std::nullopt;
    return info->origin;
}

std::optional<FSPath> ArchiveCompareSupport::outermostOrigin(const ArchiveID& id) const {
    const auto outer = impl_->registry->outermost(id);
    if (!outer) return std::nullopt;
    return outer->second.origin;
}

std::optional<ArchiveServerCheckError> ArchiveCompareSupport::verifyServer(const ArchiveID& id) const {
    if (impl_->verifyServerFile) return impl_->verifyServerFile(id);
    const std::optional<ArchiveInfo> info = impl_->registry->info(id);
    if (!info) return std::nullopt;
    const auto outer = impl_->registry->outermost(id);
    if (!outer || !outer->second.origin.isLocal() || info->parent) return ArchiveServerCheckError::unreachable(std::nullopt);
    return std::nullopt;
}

std::expected<void, AnyError> ArchiveCompareSupport::unlockContent(const ArchiveID& id,
                                                                   const std::vector<std::string>& under) {
    if (!impl_->unlock) return {};
    const std::optional<Loaded> loaded = impl_->loadedOf(id);
    if (!loaded) return {};
    std::vector<ArchiveIndexEntry> encrypted;
    for (const ArchiveIndexEntry& e : loaded->index->all) {
        if (e.path.size() < under.size() || !std::equal(under.begin(), under.end(), e.path.begin())) continue;
        const ArchiveIndexEntry* entry = &e;
        if (e.kind == ArchiveEntryKind::hardlink) {
            entry = loaded->index->linkContent(e);
            if (entry == nullptr) continue;
        }
        if (isRegularFile(*entry) && entry->isEncrypted) encrypted.push_back(*entry);
    }
    if (encrypted.empty()) return {};
    if (!impl_->unlock(id, encrypted)) return std::unexpected(AnyError(CancellationError()));
    return {};
}

std::expected<bool, AnyError> ArchiveCompareSupport::contentEqual(const FSPath& left, const FSPath& right,
                                                                  std::int64_t expectedSize, filekitcore::FileSystem& fs,
                                                                  const Progress& progress) {
    for (const FSPath* side : {&left, &right})
        if (impl_->hasUnknownSize(*side)) return std::unexpected(eio(*side));
    if (expectedSize == 0) return true;

    const bool leftPass = impl_->usesPass(left);
    const bool rightPass = impl_->usesPass(right);
    if (leftPass || rightPass) {
        auto a = impl_->digest(left, leftPass, expectedSize, fs, progress);
        if (!a) return std::unexpected(a.error());
        auto b = impl_->digest(right, rightPass, expectedSize, fs, progress);
        if (!b) return std::unexpected(b.error());
        return *a == *b;
    }

    std::atomic<std::int64_t> tally{0};
    auto counted = [&](std::int64_t n) {
        if (progress) progress(n);
        tally.fetch_add(n);
    };
    auto same = filekitcore::StreamingDigest::sameContent(left, right, fs, counted, TaskContext::current().stopToken());
    if (!same) return std::unexpected(same.error());
    if (*same) {
        if (tally.load() == 2 * expectedSize) return true;
        return std::unexpected(eio(left));
    }
    for (const FSPath* side : {&left, &right}) {
        if (!impl_->hasUnverifiedPassword(*side)) continue;
        if (auto read = readToTheEnd(*side, fs); !read) return std::unexpected(read.error());
    }
    return false;
}

std::int64_t ArchiveCompareSupport::passesStarted() const { return impl_->started.load(); }

}  // namespace zorvik::commands
