#pragma once
// A file system over another that counts the content streams opened and the bytes they deliver:
// what a preview benchmark reads of a file.

#include "FileKitCore/Concurrency/Stream.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Paths/FSPath.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace zorvik::bench {

class CountingFileSystem final : public filekitcore::FileSystem {
public:
    using FSPath = filekitcore::FSPath;

    explicit CountingFileSystem(std::shared_ptr<filekitcore::FileSystem> inner) : inner_(std::move(inner)) {}
    std::atomic<std::int64_t> bytesRead{0};
    std::atomic<int> contentReads{0};

    std::string scheme() const override { return inner_->scheme(); }
    filekitcore::CommitStrategy commitStrategy() const override { return inner_->commitStrategy(); }
    filekitcore::FSResult<filekitcore::FSCapabilities> capabilities(const FSPath& a, const FSPath& b) override {
        return inner_->capabilities(a, b);
    }
    filekitcore::Stream<filekitcore::ListingEvent> list(const FSPath& p) override { return inner_->list(p); }
    filekitcore::FSResult<filekitcore::FileItem> stat(const FSPath& p) override { return inner_->stat(p); }
    filekitcore::FSResult<filekitcore::FileKind> resolvedKind(const FSPath& p) override { return inner_->resolvedKind(p); }
    filekitcore::FSResult<FSPath> resolvedPath(const FSPath& p) override { return inner_->resolvedPath(p); }
    filekitcore::FSResult<std::int64_t> availableCapacity(const FSPath& p) override {
        return inner_->availableCapacity(p);
    }
    filekitcore::BlockStream readContents(const FSPath& file) override {
        ++contentReads;
        auto stream = std::make_shared<filekitcore::BlockStream>(inner_->readContents(file));
        return filekitcore::makePullStream<filekitcore::Block>(
            [this, stream](std::stop_token stop) -> filekitcore::StreamNext<filekitcore::Block> {
                auto chunk = stream->next(std::move(stop));
                if (chunk && *chunk) bytesRead += static_cast<std::int64_t>((*chunk)->size());
                return chunk;
            });
    }
    filekitcore::Stream<filekitcore::FSChange> watch(const FSPath& p) override { return inner_->watch(p); }
    filekitcore::FSResult<filekitcore::CreatedFile> createExclusive(const FSPath& p) override {
        return inner_->createExclusive(p);
    }
    filekitcore::FSResult<void> copyContents(const FSPath& a, const FSPath& b,
                                             const filekitcore::ProgressCallback& progress) override {
        return inner_->copyContents(a, b, progress);
    }
    filekitcore::FSResult<void> commit(const FSPath& a, const FSPath& b, filekitcore::CommitMode mode,
                                       filekitcore::Durability durability) override {
        return inner_->commit(a, b, mode, durability);
    }
    filekitcore::FSResult<void> removeFile(const FSPath& p) override { return inner_->removeFile(p); }
    filekitcore::FSResult<void> makeDirectory(const FSPath& p) override { return inner_->makeDirectory(p); }
    filekitcore::FSResult<void> removeDirectory(const FSPath& p) override { return inner_->removeDirectory(p); }
    filekitcore::FSResult<FSPath> trashItem(const FSPath& p) override { return inner_->trashItem(p); }
    filekitcore::FSResult<void> relocate(const FSPath& a, const FSPath& b) override { return inner_->relocate(a, b); }

private:
    std::shared_ptr<filekitcore::FileSystem> inner_;
};

}  // namespace zorvik::bench
