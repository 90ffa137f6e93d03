#include "Commands/Editor/EditorSaver.h"

#include "Commands/Editor/EditorTextCodec.h"
#include "Commands/Editor/SaveLeftovers.h"
#include "Commands/Editor/SaveOutcomeText.h"
#include "Commands/ErrorReasonText.h"
#include "Commands/Localization.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/HugePages.h"
#include "FileOps/Engine/CommitEngine.h"
#include "FileOps/Leftovers/LeftoverScope.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace zorvik::commands {

using namespace filekitcore;

namespace {

constexpr std::int64_t conflictReadLimit = 20'000'000;

std::string tooLargeText() { return localized("Die Datei ist zu groß für den Editor."); }
std::string notRegularText() { return localized("Der Eintrag ist keine gewöhnliche Datei mehr. Nichts wurde ersetzt."); }

std::string shownNameOf(const FSPath& path) { return path.lastComponent().value_or(path.posix()); }

bool hasErrno(const AnyError& e, std::int32_t value) { return e.errnoValue() == value; }

TaskContext inLaneFor(const FSPath& path, const TaskContext& context) {
    return path.isLocal() ? context : context.withLane(RemoteRequestLane::job);
}

// The context with the launch's leftover ledger bound, so that the commit records the
// placeholder by which it claims a new name on a volume without exclusive rename or hard links.
TaskContext withLedger(const std::shared_ptr<SaveLeftovers>& leftovers, const TaskContext& context) {
    if (!leftovers || !leftovers->ledger()) return context;
    return fileops::LeftoverScope{leftovers->ledger(), nullptr, std::nullopt}.boundIn(context);
}

// From this size on, a file's bytes are digested on a thread of their own while they are read
// or written; smaller ones are digested at the end, in one go.
constexpr std::int64_t overlappedDigestSize = 1 << 20;

// The SHA-256 of a buffer that fills while it is digested: its own thread digests what
// `reached` says is there, so that the digest of a large file overlaps reading or writing it.
// Without that thread (small files, or none could be started) the bytes are digested at the end.
// Either way the digest is FileIdentity::hash of the same bytes.
class TrailingDigest {
public:
    explicit TrailingDigest(bool overlapped) {
        if (!overlapped) return;
        context_ = EVP_MD_CTX_new();
        if (!context_ || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) return;
        try {
            worker_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
        }
    }
    // A digest never finished (the read or the write failed) skips what is left to digest.
    ~TrailingDigest() {
        if (worker_.joinable()) {
            std::lock_guard lock(mutex_);
            failed_ = true;
        }
        stop();
        EVP_MD_CTX_free(context_);
    }
    TrailingDigest(const TrailingDigest&) = delete;
    TrailingDigest& operator=(const TrailingDigest&) = delete;

    // The first `size` bytes at `base` are there to be digested; they stay as they are until
    // finish(), and the buffer stays where it is until beforeMove().
    void reached(const std::uint8_t* base, std::size_t size) {
        if (!worker_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            base_ = base;
            size_ = size;
        }
        changed_.notify_all();
    }
    // Waits until the thread has digested everything reached and no longer reads the buffer.
    void beforeMove() {
        if (!worker_.joinable()) return;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return digested_ == size_; });
    }
    // The digest of `all`: the bytes given to reached() and whatever follows them.
    FileIdentity::Digest finish(std::span<const std::uint8_t> all) {
        if (worker_.joinable()) {
            reached(all.data(), all.size());
            stop();
            FileIdentity::Digest digest{};
            unsigned int length = 0;
            if (!failed_ && digested_ == all.size() && EVP_DigestFinal_ex(context_, digest.data(), &length) == 1 &&
                length == digest.size())
                return digest;
        }
        return FileIdentity::hash(all);
    }

private:
    void run() {
        pthread_setname_np(pthread_self(), "zv.digest");
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [&] { return digested_ < size_ || done_; });
            if (digested_ == size_) return;
            const std::uint8_t* const from = base_ + digested_;
            const std::size_t count = size_ - digested_;
            const bool skip = failed_;
            lock.unlock();
            const bool ok = skip || EVP_DigestUpdate(context_, from, count) == 1;
            lock.lock();
            if (!ok) failed_ = true;
            digested_ += count;
            changed_.notify_all();
        }
    }
    void stop() {
        if (!worker_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
    std::size_t digested_ = 0;
    bool done_ = false;
    bool failed_ = false;
    EVP_MD_CTX* context_ = nullptr;
    std::thread worker_;
};

}  // namespace

// What one save and the steps it hands to the commit engine share.
struct EditorSaver::Probe {
    mutable std::mutex mutex;
    Stage stage = Stage::writing;
    std::optional<FileOwnership> adopted;
    std::optional<FSPath> leftover;
    // The digest of the bytes being written, taken while they are written; used on the save's
    // own thread only.
    TrailingDigest* written = nullptr;

    void setStage(Stage s) {
        std::lock_guard lock(mutex);
        stage = s;
    }
    Stage currentStage() const {
        std::lock_guard lock(mutex);
        return stage;
    }
    void adopt(FileOwnership a) {
        std::lock_guard lock(mutex);
        adopted = std::move(a);
    }
    std::optional<FileOwnership> adoptedOwnership() const {
        std::lock_guard lock(mutex);
        return adopted;
    }
    void noteLeftover(const FSPath& temp) {
        std::lock_guard lock(mutex);
        leftover = temp;
    }
    std::optional<FSPath> leftoverPath() const {
        std::lock_guard lock(mutex);
        return leftover;
    }
};

SaveUser SaveUser::current() {
    SaveUser user;
    user.uid = ::geteuid();
    // Ask for the count first: a user may be in more groups than any fixed buffer holds.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int count = ::getgroups(0, nullptr);
        if (count <= 0) break;
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, groups.data());
        if (got < 0) continue;  // the groups changed in between: ask again
        user.groups.insert(groups.begin(), groups.begin() + got);
        break;
    }
    user.groups.insert(::getegid());
    return user;
}

EditorSaver::EditorSaver(std::shared_ptr<FileSystem> fileSystem, std::shared_ptr<SaveLeftovers> ledger)
    : fs(std::move(fileSystem)), user(SaveUser::current()), leftovers(std::move(ledger)), flushFolder(flushFolderToDisk) {}

// Reading

namespace {

FSResult<LoadedFile> readIn(FileSystem& fs, const FSPath& path, std::int64_t limit, bool requireRegularFile) {
    FSResult<FileOwnership> ownership = [&] {
        TaskContext::Scope links(TaskContext::current().withLinkCountWanted(true));
        return fs.ownership(path);
    }();
    if (!ownership) return std::unexpected(ownership.error());
    if (requireRegularFile) {
        if (ownership->kind) {
            if (*ownership->kind != FileKind::file) return std::unexpected(NotARegularFile(*ownership->kind));
        } else if (path.isLocal()) {
            if (auto item = fs.stat(path); item && item->kind != FileKind::file)
                return std::unexpected(NotARegularFile(item->kind));
        }
    }
    if (ownership->size > limit) return std::unexpected(EditorLoadRefusal::tooLarge(ownership->size));
    std::vector<std::uint8_t> bytes;
    if (ownership->size > 0) {
        bytes.reserve(static_cast<std::size_t>(ownership->size));
        filekitcore::adviseHugePages(bytes.data(), bytes.capacity());
    }
    TrailingDigest digest(ownership->size >= overlappedDigestSize);
    auto stream = fs.readContents(path);
    const auto stop = TaskContext::current().stopToken();
    while (true) {
        auto next = stream.next(stop);
        if (!next) return std::unexpected(next.error());
        if (!*next) break;
        if (stop.stop_requested()) return std::unexpected(CancellationError());
        const Block& chunk = **next;
        if (chunk.size() > bytes.capacity() - bytes.size()) digest.beforeMove();
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        if (static_cast<std::int64_t>(bytes.size()) > limit)
            return std::unexpected(EditorLoadRefusal::tooLarge(static_cast<std::int64_t>(bytes.size())));
        digest.reached(bytes.data(), bytes.size());
    }
    if (stop.stop_requested()) return std::unexpected(CancellationError());
    FileIdentity identity{std::move(*ownership), digest.finish(bytes)};
    return LoadedFile{std::move(bytes), std::move(identity), path};
}

}  // namespace

FSResult<LoadedFile> EditorSaver::load(const FSPath& path, const Context& context) const {
    TaskContext::Scope scope(inLaneFor(path, context));
    auto resolved = fs->resolvedPath(path);
    if (!resolved) return std::unexpected(resolved.error());
    return readIn(*fs, *resolved, loadLimit, false);
}

FSResult<LoadedFile> EditorSaver::read(const FSPath& path, std::int64_t limit, bool requireRegularFile,
                                       const Context& context) const {
    TaskContext::Scope scope(context);
    return readIn(*fs, path, limit, requireRegularFile);
}

// Refusals

bool EditorSaver::isDisconnected(std::int32_t e) {
    switch (e) {
    case ENOTCONN:
    case ENXIO:
    case ENODEV:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ETIMEDOUT:
    case ECONNRESET:
    case ECONNABORTED: return true;
    default: return false;
    }
}

SaveRefusal EditorSaver::refusal(const AnyError& failure, Stage stage) {
    if (failure.is<MetadataMismatch>()) return Refusals::notWritable();
    if (failure.is<TempChanged>())
        return Refusals::failed(
            localized("Die Hilfsdatei auf dem Server wurde während des Sicherns verändert. Nichts wurde ersetzt."));
    const auto e = failure.errnoValue();
    if (!e) return Refusals::failed(localized("Die Datei lässt sich nicht sichern."));
    if (isDisconnected(*e)) return Refusals::disconnected();
    const bool late = stage == Stage::adopting || stage == Stage::committing;
    if (stage == Stage::writing && (*e == EPERM || *e == EACCES || *e == EROFS)) return Refusals::folderNotWritable();
    if (late && (*e == EPERM || *e == EACCES)) return Refusals::notWritable();
    // On Linux ENOTSUP and EOPNOTSUPP are one value.
    if (late && (*e == ENOTSUP || *e == EOPNOTSUPP || *e == ENOSYS)) return Refusals::noAtomicRename();
    return Refusals::failed(ErrorReasonText::saveReason(*e));
}

std::string EditorSaver::leftoverText(const SaveRefusal& refusal, const std::string& temp) {
    const std::string m = SaveOutcomeText::message(SaveOutcome::refused(refusal), "", true).value_or("");
    return m + " " + localized({"Die Hilfsdatei %@ mit Ihrem Text blieb im Ordner liegen.", {temp}});
}

SaveRefusal EditorSaver::reported(SaveRefusal refusal, const std::optional<FSPath>& leftBehind) {
    if (!leftBehind) return refusal;
    return Refusals::failed(leftoverText(refusal, shownNameOf(*leftBehind)));
}

std::optional<SaveRefusal> EditorSaver::removeLeftover(const FSPath& target) const {
    if (!leftovers || !target.isServer()) return std::nullopt;
    const auto temp = leftovers->pending(target);
    if (!temp) return std::nullopt;
    const auto name = temp->lastComponent();
    if (temp->endpoint() != target.endpoint() || temp->parent() != target.parent() || !name ||
        !SaveLeftovers::isTempName(*name)) {
        leftovers->forget(target);
        return std::nullopt;
    }
    auto removed = fs->removeFile(*temp);
    if (removed || hasErrno(removed.error(), ENOENT)) {
        leftovers->forget(target);
        return std::nullopt;
    }
    if (auto e = removed.error().errnoValue(); e && isDisconnected(*e)) return Refusals::disconnected(*name);
    return Refusals::failed(localized({"Die Hilfsdatei %@ aus einem früheren Sichern ließ sich nicht entfernen.", {*name}}));
}

// Saving

FSResult<void> EditorSaver::requireUnchanged(const FSPath& path, const FileOwnership& like, FileSystem& fs) {
    auto now = fs.ownership(path);
    if (!now) {
        if (hasErrno(now.error(), ENOENT)) return std::unexpected(TargetChanged());
        return std::unexpected(now.error());
    }
    auto sameUnlessUnknown = [](const auto& a, const auto& b) { return !a || !b || *a == *b; };
    if (now->size != like.size || now->modified != like.modified || !sameUnlessUnknown(now->kind, like.kind) ||
        !sameUnlessUnknown(now->inode, like.inode) || !sameUnlessUnknown(now->device, like.device))
        return std::unexpected(TargetChanged());
    return {};
}

FileOwnership EditorSaver::syntheticOwnership(std::span<const std::uint8_t> saved) {
    return FileOwnership(::geteuid(), ::getegid(), 0600, 1, std::nullopt, std::nullopt,
                         static_cast<std::int64_t>(saved.size()), FileTimestamp::now(), std::nullopt, std::nullopt);
}

void EditorSaver::flushFolderToDisk(const FSPath& folder) {
    const int fd = ::open(folder.posix().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

Durability EditorSaver::durabilityFor(const FSPath& target) const {
    if (target.isLocal()) return Durability::fullFallingBackToFsync;
    auto caps = fs->capabilities(target, target);
    return caps && caps->durableCommit ? Durability::full : Durability::standard;
}

SaveOutcome EditorSaver::conflictOutcome(const FSPath& at, std::int64_t limit) const {
    auto current = readIn(*fs, at, limit, true);
    if (current) return SaveOutcome::conflict(std::move(*current));
    if (current.error().is<EditorLoadRefusal>()) return SaveOutcome::refused(Refusals::failed(tooLargeText()));
    if (auto* n = current.error().as<NotARegularFile>()) {
        if (n->kind == FileKind::directory) return SaveOutcome::conflict(std::nullopt);
        return SaveOutcome::refused(Refusals::failed(notRegularText()));
    }
    return SaveOutcome::conflict(std::nullopt);
}

SaveOutcome EditorSaver::afterCommit(std::span<const std::uint8_t> data, const FSPath& target, Probe& probe) const {
    if (target.isLocal())
        if (auto parent = target.parent()) flushFolder(*parent);
    std::optional<FileOwnership> own;
    if (auto now = fs->ownership(target)) own = std::move(*now);
    else own = probe.adoptedOwnership();
    if (!own) own = syntheticOwnership(data);
    return SaveOutcome::saved(
        FileIdentity{std::move(*own), probe.written ? probe.written->finish(data) : FileIdentity::hash(data)});
}

SaveOutcome EditorSaver::afterFailure(const AnyError& failure, const FSPath& target, Probe& probe,
                                      std::int64_t limit) const {
    const auto leftover = probe.leftoverPath();
    if (leftover && target.isServer() && leftovers) leftovers->remember(*leftover, target);
    if (failure.is<TargetChanged>()) {
        if (!leftover) return conflictOutcome(target, limit);
        return SaveOutcome::refused(reported(
            Refusals::failed(localized("Die Datei wurde während des Sicherns verändert. Nichts wurde ersetzt.")),
            leftover));
    }
    const SaveRefusal r = refusal(failure, probe.currentStage());
    if (target.isServer() && r.kind == SaveRefusal::Kind::disconnected)
        return SaveOutcome::refused(
            Refusals::disconnected(leftover ? std::optional<std::string>(shownNameOf(*leftover)) : std::nullopt));
    return SaveOutcome::refused(reported(r, leftover));
}

SaveOutcome EditorSaver::save(std::span<const std::uint8_t> data, const FSPath& to,
                              const std::optional<FileIdentity>& expecting, bool hardLinkSplitConfirmed,
                              const std::optional<FileOwnership>& recreatingLike, const Context& context) const {
    TaskContext::Scope scope(withLedger(leftovers, inLaneFor(to, context)));
    return saveResolved(data, to, expecting, hardLinkSplitConfirmed, recreatingLike);
}

SaveOutcome EditorSaver::saveResolved(std::span<const std::uint8_t> data, const FSPath& target,
                                      const std::optional<FileIdentity>& expecting, bool hardLinkSplitConfirmed,
                                      const std::optional<FileOwnership>& recreatingLike) const {
    // 1. Follow links, so that a link stays a link and its destination is written.
    auto resolvedOr = fs->resolvedPath(target);
    if (!resolvedOr) {
        if (!hasErrno(resolvedOr.error(), ENOENT))
            return SaveOutcome::refused(refusal(resolvedOr.error(), Stage::reading));
        if (auto item = fs->stat(target); item && item->kind == FileKind::symlink)
            return SaveOutcome::refused(Refusals::failed(localized("Das Ziel des Verweises gibt es nicht mehr.")));
        if (!expecting) return createHere(data, target, std::nullopt, true, recreatingLike);
        return SaveOutcome::conflict(std::nullopt);
    }
    const FSPath resolved = std::move(*resolvedOr);
    // 2. A file to be made anew.
    if (!expecting) return createHere(data, resolved, std::nullopt, true, recreatingLike);

    // 3. What is there now.
    const std::int64_t limit = std::max(expecting->ownership.size, conflictReadLimit);
    auto current = readIn(*fs, resolved, limit, true);
    if (!current) {
        const AnyError& e = current.error();
        if (e.is<EditorLoadRefusal>()) return SaveOutcome::refused(Refusals::failed(tooLargeText()));
        if (auto* n = e.as<NotARegularFile>()) {
            if (n->kind == FileKind::directory) return SaveOutcome::conflict(std::nullopt);
            return SaveOutcome::refused(Refusals::failed(notRegularText()));
        }
        if (hasErrno(e, ENOENT)) return SaveOutcome::conflict(std::nullopt);
        return SaveOutcome::refused(refusal(e, Stage::reading));
    }
    // 4. Changed by someone else?
    if (!current->identity.isSameFile(*expecting)) {
        if (std::ranges::equal(current->data, data)) return SaveOutcome::saved(current->identity);
        // Written again with the very bytes that were loaded (only its time or inode changed):
        // nothing of another's is lost, so it is saved over as it stands now.
        if (current->identity.contentHash != expecting->contentHash) return SaveOutcome::conflict(std::move(*current));
    }
    // 5. Rights and links.
    const FileOwnership o = current->identity.ownership;
    if (resolved.isLocal()) {
        if (!o.replaceAccess) {
            const std::vector<std::uint32_t> groups(user.groups.begin(), user.groups.end());
            if (!o.allowsWriting(user.uid, groups)) return SaveOutcome::refused(Refusals::notWritable());
        } else if (o.replaceAccess->deniedErrno == EROFS) {
            return SaveOutcome::refused(Refusals::folderNotWritable());
        } else if (!o.replaceAccess->isAllowed()) {
            return SaveOutcome::refused(Refusals::notWritable());
        }
    }
    if (resolved.isServer() && (o.permissions & 0200) == 0) return SaveOutcome::refused(Refusals::notWritable());
    if (o.linkCount >= 2 && !hardLinkSplitConfirmed)
        return SaveOutcome::refused(Refusals::needsHardLinkConfirmation());
    if (auto stale = removeLeftover(resolved)) return SaveOutcome::refused(std::move(*stale));

    // 6. Prepare.
    Probe probe;
    std::optional<TransferAdoption> adoption;
    if (resolved.isServer()) adoption = TransferAdoption(o.uid, o.gid, o.permissions & 07777);
    const Durability durability = durabilityFor(resolved);

    // 7, 8. Write the temporary file, carry the metadata over, check the target, commit.
    FileSystem& files = *fs;
    const bool server = resolved.isServer();
    auto beforeCommit = [&](const FSPath& temp) -> FSResult<void> {
        probe.setStage(Stage::adopting);
        auto a = files.adoptMetadata(resolved, temp);
        if (!a) return std::unexpected(a.error());
        if (!a->hasSameOwnerAndPermissions(o)) return std::unexpected(MetadataMismatch());
        if (server && a->size != static_cast<std::int64_t>(data.size())) return std::unexpected(TempChanged());
        if (durability != Durability::standard)
            if (auto flushed = files.flushTemp(temp, durability); !flushed) return std::unexpected(flushed.error());
        if (auto unchanged = requireUnchanged(resolved, o, files); !unchanged) return unchanged;
        probe.adopt(std::move(*a));
        probe.setStage(Stage::committing);
        return {};
    };
    auto note = [&](const FSPath& temp) { probe.noteLeftover(temp); };
    TrailingDigest digest(static_cast<std::int64_t>(data.size()) >= overlappedDigestSize);
    digest.reached(data.data(), data.size());
    probe.written = &digest;
    auto written = fileops::CommitEngine::writeBytes(data, resolved, files, CommitMode::overwrite, adoption,
                                                     durability, beforeCommit, note);
    // 9, 10.
    if (written) return afterCommit(data, resolved, probe);
    return afterFailure(written.error(), resolved, probe, limit);
}

SaveOutcome EditorSaver::create(std::span<const std::uint8_t> data, const FSPath& at, const std::optional<FSPath>& like,
                                bool existingIsConflict, const std::optional<FileOwnership>& remembered,
                                const Context& context) const {
    TaskContext::Scope scope(withLedger(leftovers, context));
    return createHere(data, at, like, existingIsConflict, remembered);
}

SaveOutcome EditorSaver::createHere(std::span<const std::uint8_t> data, const FSPath& at,
                                    const std::optional<FSPath>& like, bool existingIsConflict,
                                    const std::optional<FileOwnership>& remembered) const {
    if (auto stale = removeLeftover(at)) return SaveOutcome::refused(std::move(*stale));
    Probe probe;
    std::optional<TransferAdoption> adoption;
    if (at.isServer() && remembered)
        adoption = TransferAdoption(remembered->uid, remembered->gid, remembered->permissions & 07777);
    const Durability durability = durabilityFor(at);
    std::optional<FSPath> likeResolved;
    if (like) {
        auto r = fs->resolvedPath(*like);
        likeResolved = r ? std::move(*r) : *like;
    }
    FileSystem& files = *fs;
    auto beforeCommit = [&](const FSPath& temp) -> FSResult<void> {
        probe.setStage(Stage::adopting);
        FSResult<FileOwnership> a = likeResolved ? files.adoptMetadata(*likeResolved, temp) : files.ownership(temp);
        if (!a && likeResolved) a = files.ownership(temp);
        if (a) probe.adopt(std::move(*a));
        probe.setStage(Stage::committing);
        return {};
    };
    auto note = [&](const FSPath& temp) { probe.noteLeftover(temp); };
    TrailingDigest digest(static_cast<std::int64_t>(data.size()) >= overlappedDigestSize);
    digest.reached(data.data(), data.size());
    probe.written = &digest;
    auto written = fileops::CommitEngine::writeBytes(data, at, files, CommitMode::create, adoption, durability,
                                                     beforeCommit, note);
    if (written) return afterCommit(data, at, probe);
    const AnyError& e = written.error();
    if (hasErrno(e, EEXIST) && probe.currentStage() == Stage::committing && !probe.leftoverPath()) {
        if (existingIsConflict) return conflictOutcome(at, conflictReadLimit);
        return SaveOutcome::refused(refusal(e, Stage::committing));
    }
    return afterFailure(e, at, probe, conflictReadLimit);
}

// Copies

SaveOutcome EditorSaver::saveCopy(std::span<const std::uint8_t> data, const FSPath& at,
                                  const std::optional<FSPath>& like, const Context& context) const {
    TaskContext::Scope scope(withLedger(leftovers, inLaneFor(at, context)));
    return createHere(data, at, like, false, std::nullopt);
}

std::string EditorSaver::copyName(const FSPath& path, int number) {
    const std::string name = path.lastComponent().value_or("");
    const std::string mark = number <= 1 ? "(meine)" : "(meine " + std::to_string(number) + ")";
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return name + " " + mark;
    return name.substr(0, dot) + " " + mark + name.substr(dot);
}

std::string EditorSaver::freeCopyName(const FSPath& path, int limit,
                                      const std::function<bool(const std::string&)>& isTaken) {
    int n = 1;
    std::string candidate = copyName(path, 1);
    if (limit < 2) return candidate;
    while (isTaken(candidate)) {
        ++n;
        candidate = copyName(path, n);
        if (n == limit) break;
    }
    return candidate;
}

}  // namespace zorvik::commands
