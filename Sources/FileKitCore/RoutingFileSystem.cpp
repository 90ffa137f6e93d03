#include "FileKitCore/RoutingFileSystem.h"

#include "FileKitCore/Concurrency/TaskContext.h"

namespace zorvik::filekitcore {

namespace {

template <class T>
Stream<T> failedStream(AnyError error) {
    auto [stream, continuation] = makeStream<T>();
    continuation.finish(std::move(error));
    return std::move(stream);
}

// A change stream that yields nothing and that nobody finishes: it ends when the consumer goes.
Stream<FSChange> silentStream() {
    auto [stream, continuation] = makeStream<FSChange>();
    auto keepAlive = std::make_shared<StreamContinuation<FSChange>>(continuation);
    keepAlive->onTermination([keepAlive](StreamTermination) mutable {});
    return std::move(stream);
}

}  // namespace

RoutingFileSystem::RoutingFileSystem(std::shared_ptr<FileSystem> local, std::shared_ptr<RemoteBackendRegistry> remotes,
                                     std::shared_ptr<FileSystem> archive)
    : local_(std::move(local)), remotes_(std::move(remotes)), archive_(std::move(archive)) {}

std::shared_ptr<FileSystem> RoutingFileSystem::backend(const FSPath& path) const {
    const FSEndpoint& endpoint = path.endpoint();
    if (endpoint.isLocal()) return local_;
    if (endpoint.isArchive()) return archive_;
    if (auto* id = endpoint.sftpID(); id && remotes_) return remotes_->remoteFileSystem(*id);
    return nullptr;
}

FSResult<std::shared_ptr<FileSystem>> RoutingFileSystem::reader(const FSPath& path) const {
    if (auto fs = backend(path)) return fs;
    return std::unexpected(ReadError::posix(ENOTCONN, path));
}

FSResult<std::shared_ptr<FileSystem>> RoutingFileSystem::writer(const FSPath& path) const {
    if (auto fs = backend(path)) return fs;
    return std::unexpected(WriteError::posix(ENOTCONN, path));
}

FSResult<FSCapabilities> RoutingFileSystem::capabilities(const FSPath& from, const FSPath& to) {
    if (from.endpoint() == to.endpoint()) {
        auto fs = reader(from);
        if (!fs) return std::unexpected(fs.error());
        return (*fs)->capabilities(from, to);
    }
    auto sourceFS = reader(from);
    if (!sourceFS) return std::unexpected(sourceFS.error());
    auto s = (*sourceFS)->capabilities(from, from);
    if (!s) return std::unexpected(s.error());
    auto destinationFS = reader(to);
    if (!destinationFS) return std::unexpected(destinationFS.error());
    auto d = (*destinationFS)->capabilities(to, to);
    if (!d) return std::unexpected(d.error());

    FSCapabilities c;
    c.probed = s->probed && d->probed;
    c.clone = false;
    c.renameSwap = d->renameSwap;
    c.renameExcl = d->renameExcl;
    c.extendedAttr = false;
    c.sparse = false;
    c.hardlinks = false;
    c.caseSensitive = d->caseSensitive;
    c.supportsTrash = s->supportsTrash;
    c.atomicReplace = d->atomicReplace;
    c.isLocalMount = false;
    c.durableCommit = false;
    c.identityPolicy = s->identityPolicy;
    return c;
}

Stream<ListingEvent> RoutingFileSystem::list(const FSPath& folder) {
    auto fs = reader(folder);
    if (!fs) return failedStream<ListingEvent>(fs.error());
    return (*fs)->list(folder);
}

Stream<ListingEvent> RoutingFileSystem::list(const FSPath& folder, const ListingOptions& options) {
    auto fs = reader(folder);
    if (!fs) return failedStream<ListingEvent>(fs.error());
    return (*fs)->list(folder, options);
}

#define ZORVIK_FORWARD(choose, path, call)               \
    do {                                                  \
        auto fs = choose(path);                           \
        if (!fs) return std::unexpected(fs.error());      \
        return (*fs)->call;                               \
    } while (0)

FSResult<FileItem> RoutingFileSystem::stat(const FSPath& path) { ZORVIK_FORWARD(reader, path, stat(path)); }
FSResult<FileKind> RoutingFileSystem::resolvedKind(const FSPath& path) {
    ZORVIK_FORWARD(reader, path, resolvedKind(path));
}
FSResult<FSPath> RoutingFileSystem::resolvedPath(const FSPath& path) {
    ZORVIK_FORWARD(reader, path, resolvedPath(path));
}
FSResult<std::int64_t> RoutingFileSystem::availableCapacity(const FSPath& path) {
    ZORVIK_FORWARD(reader, path, availableCapacity(path));
}
FSResult<VolumeCapacity> RoutingFileSystem::volumeCapacity(const FSPath& path) {
    ZORVIK_FORWARD(reader, path, volumeCapacity(path));
}

BlockStream RoutingFileSystem::readContents(const FSPath& file) {
    auto fs = reader(file);
    if (!fs) return failedStream<Block>(fs.error());
    return (*fs)->readContents(file);
}

std::optional<FSResult<void>> RoutingFileSystem::readDirectly(const FSPath& file, const Take& take) {
    auto fs = backend(file);
    auto* direct = dynamic_cast<DirectReading*>(fs.get());
    if (direct == nullptr) return std::nullopt;
    return direct->readDirectly(file, take);
}

std::optional<FSResult<void>> RoutingFileSystem::readDirectlyFrom(const FSPath& file, std::uint64_t offset,
                                                                  const Take& take) {
    auto fs = backend(file);
    auto* direct = dynamic_cast<DirectReading*>(fs.get());
    if (direct == nullptr) return std::nullopt;
    return direct->readDirectlyFrom(file, offset, take);
}

std::optional<FSResult<std::unique_ptr<DirectListing::Folder>>> RoutingFileSystem::openDirectly(const FSPath& folder) {
    auto fs = backend(folder);
    auto* direct = dynamic_cast<DirectListing*>(fs.get());
    if (direct == nullptr) return std::nullopt;
    return direct->openDirectly(folder);
}

Stream<FSChange> RoutingFileSystem::watch(const FSPath& folder) {
    auto fs = backend(folder);
    if (!fs) return silentStream();
    return fs->watch(folder);
}

Stream<FSChange> RoutingFileSystem::watch(const FSPath& folder, std::optional<std::uint64_t> sinceEventID) {
    auto fs = backend(folder);
    if (!fs) return silentStream();
    return fs->watch(folder, sinceEventID);
}

Stream<FSChange> RoutingFileSystem::armedWatch(const FSPath& folder, std::optional<std::uint64_t> sinceEventID,
                                               std::shared_ptr<WatchArming::Ticket> ticket) {
    auto fs = backend(folder);
    if (!fs) return silentStream();
    return fs->armedWatch(folder, sinceEventID, std::move(ticket));
}

std::optional<std::uint64_t> RoutingFileSystem::currentEventID(const FSPath& path) {
    auto fs = backend(path);
    if (!fs) return std::nullopt;
    return fs->currentEventID(path);
}

FSResult<CreatedFile> RoutingFileSystem::createExclusive(const FSPath& path) {
    ZORVIK_FORWARD(writer, path, createExclusive(path));
}

FSResult<CreatedFile> RoutingFileSystem::createExclusiveWithNotice(
    const FSPath& path, const std::function<void(const EntryIdentity&)>& notice) {
    ZORVIK_FORWARD(writer, path, createExclusiveWithNotice(path, notice));
}

FSResult<void> RoutingFileSystem::copyContents(const FSPath& from, const FSPath& toTemp,
                                               const ProgressCallback& progress) {
    auto source = writer(from);
    if (!source) return std::unexpected(source.error());
    auto destination = writer(toTemp);
    if (!destination) return std::unexpected(destination.error());
    if (from.endpoint() == toTemp.endpoint()) return (*destination)->copyContents(from, toTemp, progress);
    return streamAcrossEndpoints(**source, **destination, from, toTemp, progress);
}

FSResult<void> RoutingFileSystem::streamAcrossEndpoints(FileSystem& source, FileSystem& destination,
                                                        const FSPath& from, const FSPath& toTemp,
                                                        const ProgressCallback& progress) {
    auto item = source.stat(from);
    if (!item) return std::unexpected(WriteError::posix(item.error().errnoOrEIO(), from));
    switch (item->kind) {
    case FileKind::directory: return std::unexpected(WriteError::posix(EISDIR, from));
    case FileKind::symlink:
    case FileKind::other: return std::unexpected(WriteError::posix(ENOTSUP, from));
    case FileKind::file: break;
    }

    auto* bulk = dynamic_cast<TransferStreaming*>(&source);
    auto sourceStream = std::make_shared<BlockStream>(bulk ? bulk->transferContents(from) : source.readContents(from));
    const std::int64_t expected = item->logicalSize;

    // The guarded stream: source failures carry the source path; a short source is EIO
    // unless the copy was stopped.
    auto received = std::make_shared<std::int64_t>(0);
    BlockStream guarded = makePullStream<Block>([sourceStream, received, expected, from](std::stop_token stop)
                                                    -> StreamNext<Block> {
        auto next = sourceStream->next(stop);
        if (!next) return std::unexpected(WriteError::posix(next.error().errnoOrEIO(), from));
        if (next->has_value()) {
            *received += static_cast<std::int64_t>((*next)->size());
            return next;
        }
        bool stopped = stop.stop_requested() || TaskContext::current().stopRequested();
        if (!stopped && *received < expected) return std::unexpected(WriteError::posix(EIO, from));
        return next;
    });

    TransferAttributes attributes(item->mode, item->modified);
    return destination.writeContents(std::move(guarded), toTemp, expected, attributes, progress);
}

FSResult<CloneOutcome> RoutingFileSystem::cloneContents(const FSPath& from, const FSPath& to) {
    if (from.endpoint() != to.endpoint()) return CloneOutcome::unsupported;
    ZORVIK_FORWARD(writer, to, cloneContents(from, to));
}

FSResult<void> RoutingFileSystem::copyIntoNew(const FSPath& from, const FSPath& to, const ProgressCallback& progress,
                                              const std::function<FSResult<void>()>& ready) {
    if (from.endpoint() != to.endpoint()) return std::unexpected(WriteError::posix(ENOTSUP, to));
    ZORVIK_FORWARD(writer, to, copyIntoNew(from, to, progress, ready));
}

FSResult<void> RoutingFileSystem::writeContents(BlockStream source, const FSPath& toTemp, std::int64_t expectedBytes,
                                                const TransferAttributes& attributes,
                                                const ProgressCallback& progress) {
    ZORVIK_FORWARD(writer, toTemp, writeContents(std::move(source), toTemp, expectedBytes, attributes, progress));
}

FSResult<void> RoutingFileSystem::commit(const FSPath& temp, const FSPath& to, CommitMode mode,
                                         Durability durability) {
    if (temp.endpoint() != to.endpoint()) return std::unexpected(WriteError::posix(EXDEV, to));
    ZORVIK_FORWARD(writer, to, commit(temp, to, mode, durability));
}

FSResult<FSPath> RoutingFileSystem::swapKeepingDisplaced(const FSPath& temp, const FSPath& over) {
    if (temp.endpoint() != over.endpoint()) return std::unexpected(WriteError::posix(EXDEV, over));
    ZORVIK_FORWARD(writer, over, swapKeepingDisplaced(temp, over));
}

FSResult<void> RoutingFileSystem::removeFile(const FSPath& path) { ZORVIK_FORWARD(writer, path, removeFile(path)); }
FSResult<void> RoutingFileSystem::makeDirectory(const FSPath& path) {
    ZORVIK_FORWARD(writer, path, makeDirectory(path));
}
FSResult<void> RoutingFileSystem::removeDirectory(const FSPath& path) {
    ZORVIK_FORWARD(writer, path, removeDirectory(path));
}
FSResult<FSPath> RoutingFileSystem::trashItem(const FSPath& path) { ZORVIK_FORWARD(writer, path, trashItem(path)); }

FSResult<void> RoutingFileSystem::relocate(const FSPath& from, const FSPath& to) {
    if (from.endpoint() != to.endpoint()) return std::unexpected(WriteError::posix(EXDEV, to));
    ZORVIK_FORWARD(writer, to, relocate(from, to));
}

FSResult<void> RoutingFileSystem::exchange(const FSPath& a, const FSPath& b) {
    if (a.endpoint() != b.endpoint()) return std::unexpected(WriteError::posix(EXDEV, b));
    ZORVIK_FORWARD(writer, b, exchange(a, b));
}

FSResult<FileOwnership> RoutingFileSystem::ownership(const FSPath& path) {
    ZORVIK_FORWARD(reader, path, ownership(path));
}

FSResult<FileOwnership> RoutingFileSystem::adoptMetadata(const FSPath& from, const FSPath& onto) {
    if (from.endpoint() != onto.endpoint()) return std::unexpected(WriteError::posix(EXDEV, onto));
    ZORVIK_FORWARD(writer, onto, adoptMetadata(from, onto));
}

FSResult<void> RoutingFileSystem::setModificationTime(const FSPath& path, const FileTimestamp& modified) {
    ZORVIK_FORWARD(writer, path, setModificationTime(path, modified));
}

FSResult<void> RoutingFileSystem::flushTemp(const FSPath& temp, Durability durability) {
    ZORVIK_FORWARD(writer, temp, flushTemp(temp, durability));
}

FSResult<std::vector<std::uint8_t>> RoutingFileSystem::readLink(const FSPath& path) {
    ZORVIK_FORWARD(reader, path, readLink(path));
}

FSResult<std::vector<FlatEntry>> RoutingFileSystem::allEntries(const FSPath& folder) {
    auto fs = reader(folder);
    if (!fs) return std::unexpected(fs.error());
    auto* flat = dynamic_cast<FlatEntryListing*>(fs->get());
    if (!flat) return std::unexpected(ReadError::posix(ENOTSUP, folder));
    return flat->allEntries(folder);
}

std::optional<std::vector<std::optional<FileItem>>> RoutingFileSystem::statEntries(
    const FSPath& folder, const std::vector<std::string>& names) {
    auto fs = reader(folder);
    if (!fs) return std::nullopt;
    auto* batches = dynamic_cast<EntryBatches*>(fs->get());
    if (!batches) return std::nullopt;
    return batches->statEntries(folder, names);
}

bool RoutingFileSystem::namesAreExact(const FSPath& folder) {
    auto fs = reader(folder);
    if (!fs) return false;
    auto* batches = dynamic_cast<EntryBatches*>(fs->get());
    return batches && batches->namesAreExact(folder);
}

bool RoutingFileSystem::removeFileIf(const FSPath& path, const std::function<bool(const FileItem&)>& stillWanted) {
    auto fs = writer(path);
    return fs && filekitcore::removeFileIf(**fs, path, stillWanted);
}

#undef ZORVIK_FORWARD

}  // namespace zorvik::filekitcore
