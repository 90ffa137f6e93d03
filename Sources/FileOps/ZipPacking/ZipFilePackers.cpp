// Puts one regular file into the ZIP archive being written: a local file read by descriptor, a
// server file from its stream of chunks, or an entry of an opened archive through a pass reader of
// the job's extraction, spooled first when the archive does not declare its size.

#include "ArchiveFS/Library/ArchiveError.h"
#include "ArchiveFS/Library/ArchivePassReader.h"
#include "ArchiveFS/Writing/ArchiveWriter.h"
#include "FileKitCore/ByteSum.h"
#include "FileOps/Engine/ExecutionEngine.h"
#include "FileOps/Extraction/ArchiveExtraction.h"
#include "FileOps/Extraction/QuarantineInheritance.h"
#include "FileOps/ZipPacking/ZipPacker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <span>

namespace zorvik::fileops {

using archivefs::ArchiveError;
using archivefs::ArchiveWriter;
using filekitcore::AnyError;
using filekitcore::ArchiveExtractFinding;
using filekitcore::FSPath;

namespace {

template <class T>
using Result = ZipPacker::Result<T>;

bool isLengthMismatch(const ArchiveError& error) { return error.kind == ArchiveError::Kind::lengthMismatch; }

// A failed writeStreamed: too much data is `changed`, anything else a write error.
AnyError streamedFailure(const ArchiveError& error, const ZipPackItem& item) {
    if (isLengthMismatch(error)) return ZipPackError::changed(item.source);
    return ZipPackError::write(ZipPacker::writeErrno(error));
}

std::int32_t knownErrno(int err) { return err > 0 ? err : EIO; }

// Closes the descriptor at the end of the scope.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

Result<std::optional<ZipQuarantine>> nonEmpty(std::expected<std::optional<QuarantineValue>, AnyError> value,
                                              const ZipPackItem& item) {
    if (!value) return zipFailure(ZipPackError::unreadable(item.source, value.error().errnoOrEIO()));
    if (!*value || (*value)->empty()) return std::optional<ZipQuarantine>();
    return std::optional<ZipQuarantine>(std::move(**value));
}

// The block buffer of the files packed on this thread, reused from file to file.
std::span<std::uint8_t> blockBuffer() {
    thread_local std::vector<std::uint8_t> block(ZipPacker::blockSize);
    return block;
}

}  // namespace

std::int32_t ZipPacker::writeErrno(const AnyError& error) {
    if (const auto* archive = error.as<ArchiveError>(); archive && archive->kind == ArchiveError::Kind::io)
        return archive->code > 0 ? archive->code : EIO;
    if (auto err = error.errnoValue(); err && *err > 0) return *err;
    return EIO;
}

ZipPacker::Result<void> ZipPacker::finish(const ZipPackItem& item, ArchiveWriter& writer) {
    if (auto done = writer.finishStreamedFile(); !done) {
        if (isLengthMismatch(done.error())) return zipFailure(ZipPackError::changed(item.source));
        return zipFailure(ZipPackError::write(writeErrno(done.error())));
    }
    return {};
}

ZipPacker::Result<std::optional<ZipQuarantine>> ZipPacker::quarantineOfLink(const ZipPackItem& item) {
    if (!item.source.isLocal()) return std::optional<ZipQuarantine>();
    return nonEmpty(QuarantineInheritance::value(item.source.posix()), item);
}

ZipPacker::Result<std::optional<ZipQuarantine>> ZipPacker::quarantineOfDescriptor(int fd, const ZipPackItem& item) {
    return nonEmpty(QuarantineInheritance::valueOf(fd), item);
}

ZipPacker::Result<std::optional<ZipQuarantine>> ZipPacker::packLocalFile(const ZipPackItem& item,
                                                                          ArchiveWriter& writer,
                                                                          const Advance& advance) {
    // Non-blocking: a FIFO swapped in since the survey must not stall the job.
    Descriptor file{::open(item.source.posix().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return zipFailure(ZipPackError::unreadable(item.source, errno));
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return zipFailure(ZipPackError::changed(item.source));
    auto quarantine = quarantineOfDescriptor(file.fd, item);
    if (!quarantine) return zipFailure(quarantine.error());
    const std::int64_t size = st.st_size;
    if (item.size && *item.size != size) return zipFailure(ZipPackError::changed(item.source));
    if (auto begun = writer.beginStreamedFile(item.name, item.mode, item.mtime, size); !begun)
        return zipFailure(ZipPackError::write(writeErrno(begun.error())));

    const auto block = blockBuffer();
    std::int64_t offset = 0;
    while (offset < size) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size - offset, blockSize));
        const ssize_t n = ::pread(file.fd, block.data(), want, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return zipFailure(ZipPackError::unreadable(item.source, errno));
        }
        if (n == 0) return zipFailure(ZipPackError::changed(item.source));
        if (auto written = writer.writeStreamed(std::span(block.data(), static_cast<std::size_t>(n))); !written)
            return zipFailure(streamedFailure(written.error(), item));
        offset += n;
        if (auto advanced = advance(n); !advanced) return zipFailure(advanced.error());
    }
    std::uint8_t probe = 0;
    ssize_t grown = 0;
    do {
        grown = ::pread(file.fd, &probe, 1, offset);
    } while (grown < 0 && errno == EINTR);
    if (grown > 0) return zipFailure(ZipPackError::changed(item.source));
    if (auto finished = finish(item, writer); !finished) return zipFailure(finished.error());
    return quarantine;
}

ZipPacker::Result<void> ZipPacker::packStreamed(const ZipPackItem& item, filekitcore::Stream<filekitcore::Block> chunks,
                                                ArchiveWriter& writer, const Advance& advance, std::stop_token stop) {
    if (auto begun = writer.beginStreamedFile(item.name, item.mode, item.mtime, item.size); !begun)
        return zipFailure(ZipPackError::write(writeErrno(begun.error())));
    auto normalised = [&](const AnyError& error) -> AnyError {
        if (error.is<ZipPackError>() || error.isCancellation()) return error;
        return ZipPackError::unreadable(item.source, error.errnoOrEIO());
    };
    for (;;) {
        if (stop.stop_requested()) return zipFailure(filekitcore::CancellationError());
        auto chunk = chunks.next(stop);
        if (!chunk) return zipFailure(normalised(chunk.error()));
        if (!chunk->has_value()) {
            if (stop.stop_requested()) return zipFailure(filekitcore::CancellationError());
            break;
        }
        const auto& bytes = **chunk;
        if (auto written = writer.writeStreamed(bytes); !written) return zipFailure(streamedFailure(written.error(), item));
        if (auto advanced = advance(static_cast<std::int64_t>(bytes.size())); !advanced)
            return zipFailure(normalised(advanced.error()));
    }
    return finish(item, writer);
}

namespace {

// The state of one archive entry on its way into the ZIP: the reader is checked in on every exit,
// after the spool is gone.
class ArchiveEntryCopy {
public:
    ArchiveEntryCopy(ArchiveExtraction& archive, const ArchiveExtraction::Source& source)
        : archive_(archive), source_(source), reader_(archive.checkout(source)) {}
    ~ArchiveEntryCopy() {
        if (spool) spool->discard();
        spool.reset();
        archive_.checkin(std::move(reader_), source_.id);
    }
    archivefs::ArchivePassReader& reader() { return *reader_; }

    std::unique_ptr<ZipPacker::Spool> spool;

private:
    ArchiveExtraction& archive_;
    const ArchiveExtraction::Source& source_;
    std::unique_ptr<archivefs::ArchivePassReader> reader_;
};

// The passphrase assigned to the entry is rejected for it before the error is reported.
std::unexpected<AnyError> wrongPassword(const ZipPackItem& item, ArchiveExtraction& archive,
                                        const ArchiveExtraction::Source& source, std::int64_t position) {
    archive.passwordFailed(source, position);
    return zipFailure(ZipPackError::wrongPassword(item.source));
}

}  // namespace

ZipPacker::Result<void> ZipPacker::packFromArchive(const ZipPackItem& item, const filekitcore::ArchiveID& id,
                                                   std::int64_t position, const std::string& rawPath, bool encrypted,
                                                   ArchiveExtraction* archive, ArchiveWriter& writer,
                                                   const SpoolPlace& spoolPlace, const Advance& advance,
                                                   const Advance& reserve) {
    const ArchiveExtraction::Source* source = archive ? archive->source(id) : nullptr;
    if (source == nullptr) return zipFailure(ZipPackError::unreadable(item.source, ENOENT));
    ArchiveEntryCopy copy(*archive, *source);
    auto& reader = copy.reader();

    auto readFailure = [&](const AnyError& error) -> std::unexpected<AnyError> {
        reader.closeFile();
        const AnyError mapped = ArchiveExtractWriter::mapped(error, item.source);
        if (encrypted && ExecutionEngine::isPasswordFailure(mapped))
            return wrongPassword(item, *archive, *source, position);
        if (const auto* failure = mapped.as<ArchiveExtractFailure>()) {
            if (failure->finding.kind() == ArchiveExtractFinding::Kind::archiveChanged)
                return zipFailure(ZipPackError::changed(item.source));
            if (failure->finding.kind() == ArchiveExtractFinding::Kind::encryptionNotSupported)
                return zipFailure(ZipPackError::unreadable(item.source, ENOTSUP));
        }
        return zipFailure(ZipPackError::unreadable(item.source, mapped.errnoOrEIO()));
    };
    // A write that does not fit the declared size of an encrypted entry means a wrong passphrase.
    auto writeFailure = [&](const AnyError& error, bool closeFirst) -> std::unexpected<AnyError> {
        const auto* own = error.as<ZipPackError>();
        if (encrypted && own && own->kind == ZipPackError::Kind::changed) {
            if (closeFirst) reader.closeFile();
            return wrongPassword(item, *archive, *source, position);
        }
        return zipFailure(error);
    };

    if (auto unchanged = reader.verifyUnchanged(); !unchanged) return readFailure(unchanged.error());
    if (auto sought = reader.seek(position, rawPath); !sought) return readFailure(sought.error());

    std::optional<std::int64_t> limit;
    if (!item.size) {
        auto spool = Spool::open(spoolPlace);
        if (!spool) {
            reader.closeFile();
            return zipFailure(ZipPackError::write(spool.error().is<ZipPackError>() ? EIO : writeErrno(spool.error())));
        }
        copy.spool = std::move(*spool);
        limit = estimate(id, position, archive);
    } else if (auto begun = writer.beginStreamedFile(item.name, item.mode, item.mtime, item.size); !begun) {
        return zipFailure(ZipPackError::write(writeErrno(begun.error())));
    }

    const auto block = blockBuffer();
    std::int64_t total = 0;
    for (;;) {
        auto n = reader.read(block);
        if (!n) return readFailure(n.error());
        if (*n == 0) break;
        total = filekitcore::ByteSum::clamped(total, static_cast<std::int64_t>(*n));
        if (limit && total > *limit && !archive->estimateAnswered()) {
            const auto& components = item.source.components();
            const std::string name = components.empty() ? std::string() : components.back();
            if (!archive->confirm() || !archive->confirm()(name, total)) {
                reader.closeFile();
                return zipFailure(ZipPackError::estimateDeclined(item.source));
            }
            archive->setEstimateAnswered();
        }
        const std::span<const std::uint8_t> bytes(block.data(), *n);
        if (copy.spool) {
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t w = ::write(copy.spool->fd(), bytes.data() + done, bytes.size() - done);
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) {
                    const int err = errno;
                    reader.closeFile();
                    return zipFailure(ZipPackError::write(knownErrno(err)));
                }
                done += static_cast<std::size_t>(w);
            }
        } else if (auto written = writer.writeStreamed(bytes); !written) {
            return writeFailure(streamedFailure(written.error(), item), true);
        }
        if (auto advanced = advance(static_cast<std::int64_t>(*n)); !advanced) return zipFailure(advanced.error());
    }
    if (auto unchanged = reader.verifyUnchanged(); !unchanged) {
        reader.closeFile();
        return zipFailure(ZipPackError::changed(item.source));
    }

    if (copy.spool) {
        if (auto begun = writer.beginStreamedFile(item.name, item.mode, item.mtime, total); !begun)
            return zipFailure(ZipPackError::write(writeErrno(begun.error())));
        std::int64_t offset = 0;
        while (offset < total) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(total - offset, blockSize));
            const ssize_t n = ::pread(copy.spool->fd(), block.data(), want, offset);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return zipFailure(ZipPackError::write(knownErrno(errno)));
            if (n == 0) return zipFailure(ZipPackError::write(EIO));
            if (auto written = writer.writeStreamed(std::span(block.data(), static_cast<std::size_t>(n))); !written)
                return zipFailure(streamedFailure(written.error(), item));
            offset += n;
            if (auto advanced = advance(0); !advanced) return zipFailure(advanced.error());
            if (auto reserved = reserve(n); !reserved) return zipFailure(reserved.error());
        }
    }
    if (auto finished = finish(item, writer); !finished) return writeFailure(finished.error(), false);
    return {};
}

std::optional<std::int64_t> ZipPacker::estimate(const filekitcore::ArchiveID& id, std::int64_t position,
                                                const ArchiveExtraction* archive) {
    const ArchiveExtraction::Source* source = archive ? archive->source(id) : nullptr;
    if (source == nullptr || !source->index) return std::nullopt;
    for (const auto& entry : source->index->all) {
        if (entry.streamPosition == position && entry.kind != archivefs::ArchiveEntryKind::directory)
            return archive->estimate(entry, *source);
    }
    return std::nullopt;
}

std::int64_t ZipPacker::estimatedBytes(const ZipPackManifest& manifest, const ArchiveExtraction* archive) {
    std::int64_t total = manifest.totalBytes;
    for (const auto& item : manifest.items) {
        const auto* origin = item.archiveOrigin();
        if (item.kind != ZipPackItem::Kind::file || item.size || origin == nullptr) continue;
        if (auto more = estimate(origin->id, origin->position, archive))
            total = filekitcore::ByteSum::clamped(total, *more);
    }
    return total;
}

}  // namespace zorvik::fileops
