#include "FileOps/Extraction/ArchiveServerWriter.h"

#include "ArchiveFS/Library/ArchiveStamp.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Operations/Writing.h"
#include "FileOps/Engine/CommitEngine.h"
#include "FileOps/Extraction/ArchiveByteGate.h"
#include "FileOps/FileOpsLog.h"
#include "FileOps/Leftovers/LeftoverJob.h"
#include "FileOps/Leftovers/LeftoverScope.h"
#include "Platform/Log.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

namespace zorvik::fileops {

using filekitcore::AnyError;
using filekitcore::Block;
using filekitcore::FSPath;
using filekitcore::TaskContext;
using filekitcore::WriteError;
using FileWriteResult = ArchiveExtractWriter::Result<ArchiveExtractWriter::FileResult>;

namespace {

// One removal attempt: the first of removal and timer to finish decides; the loser is stopped.
class CleanupRace {
public:
    explicit CleanupRace(TaskContext removalContext) : removalContext_(std::move(removalContext)) {}

    void finish(bool ok) {
        {
            std::lock_guard lock(mutex_);
            if (decided_) return;
            decided_ = true;
            result_ = ok;
        }
        removalContext_.requestStop();
        timerStop_.request_stop();
    }
    bool result() const {
        std::lock_guard lock(mutex_);
        return result_;
    }
    std::stop_token timerToken() const { return timerStop_.get_token(); }
    const TaskContext& removalContext() const { return removalContext_; }

private:
    mutable std::mutex mutex_;
    bool decided_ = false;
    bool result_ = false;
    TaskContext removalContext_;
    std::stop_source timerStop_;
};

}  // namespace

bool ArchiveServerWriter::removeTemp(const FSPath& temp, filekitcore::FileSystem& fs, filekitcore::Clock& clock,
                                     filekitcore::ClockDuration bound) {
    // The removal does not stop with the caller (whose stop may be why it cleans up), but it
    // keeps the caller's request lane.
    auto race = std::make_shared<CleanupRace>(TaskContext::makeRoot().withLane(filekitcore::currentRequestLane()));
    std::thread([race, temp, &fs] {
        TaskContext::Scope scope(race->removalContext());
        auto removed = fs.removeFile(temp);
        if (removed) return race->finish(true);
        const auto* write = removed.error().as<WriteError>();
        race->finish(write != nullptr && write->kind == WriteError::Kind::posix && write->code == ENOENT);
    }).detach();
    clock.sleepUntil(clock.now() + bound, race->timerToken());
    race->finish(false);
    const bool ok = race->result();
    if (!ok) FileOpsLog::commit().error("Server-Temp blieb nach Fehlschlag liegen: {}", platform::Private(temp.posix()));
    return ok;
}

FileWriteResult ArchiveServerWriter::writeFile(const FSPath& target, filekitcore::CommitMode mode, ArchiveContentSource& source,
                                      const ArchiveExtractWriter::FileMetadata& metadata,
                                      const ArchiveExtractWriter::FileContext& context, filekitcore::FileSystem& fs,
                                      filekitcore::Clock* clock) {
    ArchiveByteGate gate(source, target, context);
    const auto free = context.freeBytes ? context.freeBytes() : std::nullopt;
    if (free && *free < context.reserveBytes)
        return std::unexpected(ArchiveExtractFailure(filekitcore::ArchiveExtractFinding::belowReserve()));
    gate.setFree(free);

    const FSPath folder = target.parent().value_or(target.root());
    const FSPath temp = folder.appending(CommitEngine::tempLeafName(folder));

    auto stream = filekitcore::makePullStream<Block>([&gate](std::stop_token) -> filekitcore::StreamNext<Block> {
        auto block = gate.nextBlock();
        if (!block) return std::unexpected(gate.failure().value_or(block.error()));
        if (!*block) return std::optional<Block>();
        return std::optional<Block>(Block((*block)->begin(), (*block)->end()));
    });

    const auto now = std::chrono::system_clock::now();
    auto modified = metadata.modified ? archivefs::ArchiveTime::timestamp(*metadata.modified) : std::nullopt;
    if (!modified) modified = archivefs::ArchiveTime::timestamp(now);
    const filekitcore::TransferAttributes attributes(metadata.permissions, modified.value_or(filekitcore::FileTimestamp{}));

    bool checkFailed = false;
    auto written = [&]() -> FileWriteResult {
        if (auto ok = fs.writeContents(std::move(stream), temp, context.declaredBytes.value_or(0), attributes, {}); !ok)
            return std::unexpected(ok.error());
        auto result = gate.finish();
        if (!result) return result;
        if (auto unchanged = source.verifyUnchanged(); !unchanged) return std::unexpected(unchanged.error());
        if (context.beforeCommit) {
            if (auto checked = context.beforeCommit(); !checked) {
                checkFailed = true;
                return std::unexpected(checked.error());
            }
        }
        // A stop that came after the last byte still keeps the entry from its final name.
        if (TaskContext::current().stopRequested()) return std::unexpected(filekitcore::WriteError::cancelled(temp));
        if (auto committed = fs.commit(temp, target, mode, context.durability); !committed)
            return std::unexpected(committed.error());
        return result;
    }();
    if (written) return written;

    const bool removed =
        removeTemp(temp, fs, clock != nullptr ? *clock : filekitcore::ContinuousClock::shared(), removalBound);
    AnyError error = checkFailed ? written.error()
                                 : ArchiveExtractWriter::mapped(gate.failure().value_or(written.error()), target);
    if (removed) return std::unexpected(std::move(error));
    if (auto scope = LeftoverScope::current(); scope && scope->job) scope->job->markLeftBehind();
    return std::unexpected(ArchiveServerTempLeftBehind(std::move(error), temp));
}

}  // namespace zorvik::fileops
