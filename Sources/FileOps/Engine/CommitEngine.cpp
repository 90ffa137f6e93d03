#include "FileOps/Engine/CommitEngine.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/FileOpsLog.h"
#include "FileOps/Leftovers/LeftoverEntry.h"
#include "FileOps/Leftovers/LeftoverJob.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverScope.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "Platform/Log.h"

#include <fmt/format.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

namespace zorvik::fileops {

using filekitcore::AnyError;
using filekitcore::CloneOutcome;
using filekitcore::EntryNameRules;
using filekitcore::FileKind;
using filekitcore::FileSystem;
using filekitcore::FSPath;
using filekitcore::FSResult;
using filekitcore::WriteError;

namespace {

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The failure names the temporary itself as taken: the entry there is not ours.
bool isTakenName(const AnyError& error, const FSPath& temp) {
    const auto* write = error.as<WriteError>();
    return write != nullptr && write->kind == WriteError::Kind::posix && write->code == EEXIST && write->path == temp;
}

bool isCancelled(const AnyError& error) {
    if (error.isCancellation()) return true;
    const auto* write = error.as<WriteError>();
    return write != nullptr && write->kind == WriteError::Kind::cancelled;
}

// A stop that arrived after the last byte was written still keeps the file from its final name.
FSResult<void> notStopped(const FSPath& temp) {
    if (filekitcore::TaskContext::current().stopRequested()) return std::unexpected(WriteError::cancelled(temp));
    return {};
}

// The record of a temporary that no job covers (an editor's save), written before the temporary
// exists: should the launch end before the commit, the next one shows the new contents beside
// the file instead of leaving them hidden. It goes once the temporary is committed or removed.
class TempRecord {
public:
    TempRecord(const FSPath& temp, const FSPath& target) {
        const auto scope = LeftoverScope::current();
        const auto folder = temp.parent();
        if (!scope || !scope->ledger || !temp.isLocal() || !folder) return;
        if (scope->job && scope->job->covers(*folder)) return;
        auto location = scope->ledger->volumes().key(temp);
        if (!location) return;
        const LeftoverEntry entry{LeftoverKind::temp,    std::move(*location), target.lastComponent(), std::nullopt,
                                  scope->ledger->owner(), false,                LeftoverEntry::claimTime()};
        if (auto written = scope->ledger->record(entry, scope->jobID)) {
            ledger_ = scope->ledger;
            record_ = std::move(*written);
        }
    }
    TempRecord(const TempRecord&) = delete;
    TempRecord& operator=(const TempRecord&) = delete;
    ~TempRecord() {
        if (ledger_ && record_ && !keep_) ledger_->remove(*record_);
    }
    // The temporary stays behind: so does its record, for the next launch.
    void keep() { keep_ = true; }

private:
    std::shared_ptr<LeftoverLedger> ledger_;
    std::optional<EntryRecord> record_;
    bool keep_ = false;
};

}  // namespace

namespace {

// Bytes of the system's random source, drawn for several names at once: a job names one
// temporary per row, and one draw then serves many rows of the thread.
class RandomPool {
public:
    std::uint64_t next() {
        if (used_ == kValues && !refill()) return drawOne();
        return values_[used_++];
    }

private:
    static constexpr std::size_t kValues = 32;  // 256 bytes: one uninterrupted draw

    bool refill() {
        const ssize_t n = ::getrandom(values_, sizeof values_, 0);
        if (n != static_cast<ssize_t>(sizeof values_)) return false;
        used_ = 0;
        return true;
    }

    static std::uint64_t drawOne() {
        std::uint64_t value = 0;
        auto* bytes = reinterpret_cast<unsigned char*>(&value);
        std::size_t filled = 0;
        while (filled < sizeof value) {
            const ssize_t n = ::getrandom(bytes + filled, sizeof value - filled, 0);
            if (n > 0) filled += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EINTR) break;  // cannot happen on a running kernel; fall back below
        }
        if (filled < sizeof value) {
            const auto uuid = filekitcore::Uuid::random();
            std::copy_n(uuid.bytes.begin(), sizeof value, bytes);
        }
        return value;
    }

    std::uint64_t values_[kValues] = {};
    std::size_t used_ = kValues;
};

}  // namespace

std::uint64_t CommitEngine::randomBits() {
    thread_local RandomPool pool;
    return pool.next();
}

std::string CommitEngine::hex16(std::uint64_t value) { return fmt::format("{:016x}", value); }

std::string CommitEngine::jobTempName(std::uint64_t token) {
    return std::string(EntryNameRules::internalPrefix) + hex16(token) + "-" + hex16(randomBits()) +
           std::string(tempSuffix);
}

bool CommitEngine::isJobTempName(std::string_view name, std::uint64_t token) {
    const std::string head = std::string(EntryNameRules::internalPrefix) + hex16(token) + "-";
    if (!name.starts_with(head) || !name.ends_with(tempSuffix)) return false;
    if (name.size() != head.size() + 16 + tempSuffix.size()) return false;
    return std::ranges::all_of(name.substr(head.size(), 16), isLowerHex);
}

std::string CommitEngine::tempLeafName(const FSPath& folder) {
    if (const auto scope = LeftoverScope::current(); scope && scope->job && scope->job->covers(folder))
        return jobTempName(scope->job->token());
    std::string digits = filekitcore::Uuid::random().text();
    std::erase(digits, '-');
    return std::string(EntryNameRules::internalPrefix) + digits.substr(0, 16) + std::string(tempSuffix);
}

FSPath CommitEngine::tempName(const FSPath& target) {
    const FSPath folder = target.parent().value_or(target.root());
    return folder.appending(tempLeafName(folder));
}

FSResult<bool> CommitEngine::cloneIntoTemp(const FSPath& source, const FSPath& temp, FileSystem& fs) {
    auto outcome = fs.cloneContents(source, temp);
    if (outcome) return *outcome == CloneOutcome::cloned;
    const AnyError error = outcome.error();
    if (isTakenName(error, temp) || isCancelled(error)) return std::unexpected(error);
    auto removed = fs.removeFile(temp);
    if (!removed && removed.error().errnoValue() != ENOENT) return std::unexpected(error);
    FileOpsLog::commit().notice("Klon gescheitert, Byte-Weg mit Fortschritt: errno={} {}", error.errnoOrEIO(),
                                platform::Private(source.posix()));
    return false;
}

void CommitEngine::cleanUp(const FSPath& temp, const AnyError& failure, FileSystem& fs,
                           const TempLeftBehind& tempLeftBehind) {
    if (isTakenName(failure, temp)) return;
    if (auto removed = fs.removeFile(temp); !removed && removed.error().errnoValue() != ENOENT) {
        if (tempLeftBehind) tempLeftBehind(temp);
        if (const auto scope = LeftoverScope::current(); scope && scope->job) scope->job->markLeftBehind();
        FileOpsLog::commit().error("Temp blieb nach Fehlschlag liegen: {}", platform::Private(temp.posix()));
    }
    const auto folder = temp.parent();
    const auto leaf = temp.lastComponent();
    if (folder && leaf) (void)fs.removeFile(folder->appending("._" + *leaf));
}

FSResult<void> CommitEngine::commit(const FSPath& temp, const FSPath& target, FileSystem& fs,
                                    filekitcore::CommitMode mode, filekitcore::Durability durability,
                                    const KeepDisplaced& keepDisplaced) {
    if (keepDisplaced && mode == filekitcore::CommitMode::overwrite) {
        if (auto flushed = fs.flushTemp(temp, durability); !flushed) return std::unexpected(flushed.error());
        if (const auto staged = keepDisplaced.stage(temp)) {
            auto swapped = fs.swapKeepingDisplaced(*staged, target);
            if (swapped) {
                keepDisplaced.kept(*staged);
                return {};
            }
            keepDisplaced.unstage(*staged, temp);
            // Without an exchange (or without the room it took) the commit below replaces the
            // target as ever.
            const auto code = swapped.error().errnoValue();
            if (code != ENOTSUP && code != ENOSPC) return std::unexpected(swapped.error());
        }
    }
    return fs.commit(temp, target, mode, durability);
}

FSResult<bool> CommitEngine::writeFile(const FSPath& source, const FSPath& target, FileSystem& fs,
                                       filekitcore::CommitMode mode, filekitcore::Durability durability, bool clone,
                                       const filekitcore::ProgressCallback& progress,
                                       const BeforeCommit& beforeCommit, const TempLeftBehind& tempLeftBehind,
                                       const KeepDisplaced& keepDisplaced) {
    // A new name at the standard durability, with nothing to check before the commit: where the
    // file system can, the copy is made without a name and takes the target's name in one step,
    // which leaves no temporary behind at any moment; elsewhere it takes the way below.
    if (mode == filekitcore::CommitMode::create && durability == filekitcore::Durability::standard && !clone &&
        !beforeCommit && !keepDisplaced && target.isLocal()) {
        auto made = fs.copyIntoNew(source, target, progress, [&] { return notStopped(target); });
        if (made) return false;
        if (made.error().errnoValue() != ENOTSUP) return std::unexpected(made.error());
    }
    if (auto item = fs.stat(source); item && item->kind == FileKind::directory)
        return std::unexpected(WriteError::posix(EISDIR, source));
    const FSPath temp = tempName(target);

    auto steps = [&]() -> FSResult<bool> {
        bool cloned = false;
        if (clone) {
            auto outcome = cloneIntoTemp(source, temp, fs);
            if (!outcome) return std::unexpected(outcome.error());
            cloned = *outcome;
        }
        if (!cloned) {
            if (auto copied = fs.copyContents(source, temp, progress); !copied) return std::unexpected(copied.error());
        }
        if (beforeCommit) {
            if (auto ready = beforeCommit(temp); !ready) return std::unexpected(ready.error());
        }
        if (auto going = notStopped(temp); !going) return std::unexpected(going.error());
        if (auto committed = commit(temp, target, fs, mode, durability, keepDisplaced); !committed)
            return std::unexpected(committed.error());
        return cloned;
    };
    auto result = steps();
    if (!result) cleanUp(temp, result.error(), fs, tempLeftBehind);
    return result;
}

FSResult<void> CommitEngine::writeBytes(std::span<const std::uint8_t> data, const FSPath& target, FileSystem& fs,
                                        filekitcore::CommitMode mode,
                                        std::optional<filekitcore::TransferAdoption> adoption,
                                        filekitcore::Durability durability, const BeforeCommit& beforeCommit,
                                        const TempLeftBehind& tempLeftBehind) {
    FSPath temp = tempName(target);
    auto record = std::make_unique<TempRecord>(temp, target);
    // A temporary that cannot be removed keeps its record.
    const TempLeftBehind leftBehind = [&](const FSPath& left) {
        record->keep();
        if (tempLeftBehind) tempLeftBehind(left);
    };
    for (int attempt = 1;; ++attempt) {
        auto [stream, continuation] = filekitcore::makeStream<filekitcore::Block>();
        for (std::size_t at = 0; at < data.size(); at += writeChunkSize) {
            const auto chunk = data.subspan(at, std::min(writeChunkSize, data.size() - at));
            continuation.yield(filekitcore::Block(chunk.begin(), chunk.end()));
        }
        continuation.finish();
        const filekitcore::TransferAttributes attributes(bytesTempPermissions, filekitcore::FileTimestamp::now(),
                                                         adoption);
        auto written = fs.writeContents(std::move(stream), temp, static_cast<std::int64_t>(data.size()), attributes, {});
        if (written) break;
        if (isTakenName(written.error(), temp) && attempt < writeAttempts) {
            temp = tempName(target);
            record = std::make_unique<TempRecord>(temp, target);
            continue;
        }
        cleanUp(temp, written.error(), fs, leftBehind);
        return std::unexpected(written.error());
    }
    auto finish = [&]() -> FSResult<void> {
        if (beforeCommit) {
            if (auto ready = beforeCommit(temp); !ready) return ready;
        }
        if (auto going = notStopped(temp); !going) return going;
        return fs.commit(temp, target, mode, durability);
    };
    auto result = finish();
    if (!result) cleanUp(temp, result.error(), fs, leftBehind);
    return result;
}

}  // namespace zorvik::fileops
