// Reading one entry: a cursor that checks the archive file is still the indexed one, reads the
// headers up to the entry, then hands out its data block by block against the declared size,
// and tells the passphrase store whether an assigned passphrase proved right.

#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Index/ArchiveIndex.h"
#include "ArchiveFS/Library/ArchiveReader.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "FileKitCore/Concurrency/TaskContext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zorvik::archivefs {

using namespace filekitcore;

namespace {

constexpr std::size_t cursorBufferSize = 262'144;

class EntryCursor {
public:
    EntryCursor(std::shared_ptr<ArchiveRegistry> registry, FSPath path, ClockDuration readProgressInterval)
        : registry_(std::move(registry)), path_(std::move(path)), interval_(readProgressInterval) {}

    ~EntryCursor() {
        reader_.reset();
        if (fd_ >= 0) ::close(fd_);
    }
    EntryCursor(const EntryCursor&) = delete;
    EntryCursor& operator=(const EntryCursor&) = delete;

    StreamNext<Block> next(const std::stop_token& stop) {
        if (finished_) return std::optional<Block>();
        if (stop.stop_requested()) return std::unexpected(AnyError(CancellationError()));
        if (!reader_) {
            if (auto opened = open(stop); !opened) return std::unexpected(opened.error());
            if (!reader_) return std::optional<Block>();
        }
        auto n = reader_->readBlock(buffer_);
        if (!n) {
            const ArchiveError& error = n.error();
            const bool passphraseFailure = error.kind == ArchiveError::Kind::corrupt ||
                                           error.kind == ArchiveError::Kind::passphraseRequired ||
                                           error.kind == ArchiveError::Kind::passphraseIncorrect;
            if (key_ && passphraseFailure) {
                finished_ = true;
                reader_.reset();
                settle(true);
                return std::unexpected(AnyError(ArchiveError::passphraseIncorrect()));
            }
            return std::unexpected(AnyError(error));
        }
        if (stop.stop_requested()) return std::unexpected(AnyError(CancellationError()));
        if (*n == 0) {
            finished_ = true;
            reader_.reset();
            ::close(fd_);
            fd_ = -1;
            if (!expected_ || received_ >= *expected_) {
                settle(false);
                return std::optional<Block>();
            }
            const bool hadKey = key_.has_value();
            settle(true);
            if (hadKey) return std::unexpected(AnyError(ArchiveError::passphraseIncorrect()));
            return std::unexpected(AnyError(ArchiveError::corrupt("Eintrag kuerzer als angegeben")));
        }
        received_ += static_cast<std::int64_t>(*n);
        if (expected_ && received_ > *expected_) {
            finished_ = true;
            reader_.reset();
            return std::unexpected(AnyError(ArchiveError::corrupt("Eintrag laenger als angegeben")));
        }
        return std::optional<Block>(Block(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(*n)));
    }

private:
    struct Key {
        ArchiveID archive;
        std::int64_t position;
        ArchivePassphraseRef passphrase;
    };

    AnyError posix(int code) const { return AnyError(ReadError::posix(code, path_)); }

    std::expected<void, AnyError> open(const std::stop_token& stop) {
        const ArchiveID* id = path_.endpoint().archiveID();
        if (id == nullptr) return std::unexpected(posix(EINVAL));
        auto index = registry_->index(*id, ArchiveIndexBuilder::PartialPolicy::standard());
        if (!index) return std::unexpected(index.error());
        auto info = registry_->info(*id);
        if (!info) return std::unexpected(posix(ENOENT));

        const ArchiveIndexEntry* entry = (*index)->entryAt(path_.components());
        if (entry == nullptr) return std::unexpected(posix(ENOENT));
        auto refused = [](const ArchiveIndexEntry& e) {
            return e.has(ArchiveEntryMark::unsafeName) || e.has(ArchiveEntryMark::notExtractable);
        };
        if (refused(*entry)) return std::unexpected(posix(EPERM));
        switch (entry->kind) {
        case ArchiveEntryKind::file: break;
        case ArchiveEntryKind::directory: return std::unexpected(posix(EISDIR));
        case ArchiveEntryKind::symlink: return std::unexpected(posix(ENOTSUP));
        case ArchiveEntryKind::hardlink: {
            entry = (*index)->linkContent(*entry);
            if (entry == nullptr || entry->kind != ArchiveEntryKind::file || refused(*entry)) {
                return std::unexpected(posix(EPERM));
            }
            break;
        }
        default: return std::unexpected(posix(EPERM));
        }
        if (!entry->streamPosition) return std::unexpected(posix(ENOENT));
        const std::int64_t position = *entry->streamPosition;

        fd_ = ::open(info->localFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) return std::unexpected(posix(errno));
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || ArchiveStamp::from(st) != info->stampAtOpen) {
            return std::unexpected(posix(ESTALE));
        }

        auto assignment = registry_->passphrases().assignment(position, *id);
        std::vector<ArchivePassphraseRef> passphrases;
        if (assignment) passphrases.push_back(assignment->passphrase);
        auto reader = ArchiveReader::open(fd_, info->format, passphrases);
        if (!reader) return std::unexpected(AnyError(reader.error()));

        Clock& clock = registry_->clock();
        auto lastReport = clock.now();
        auto fail = [&](AnyError error) -> std::expected<void, AnyError> {
            registry_->notifyReading(*id, {ArchiveRunEvent::ReadingDone{}});
            return std::unexpected(std::move(error));
        };
        if (stop.stop_requested()) return fail(CancellationError());
        for (std::int64_t count = 0;; ++count) {
            auto header = (*reader)->nextEntry();
            if (!header) return fail(AnyError(header.error()));
            if (!*header) return fail(posix(ESTALE));
            const auto now = clock.now();
            if (now - lastReport >= interval_) {
                lastReport = now;
                registry_->notifyReading(*id, {ArchiveRunEvent::Reading{(*reader)->bytesConsumed(),
                                                                        (*reader)->totalBytes()}});
            }
            if (count == position) {
                if ((**header).pathBytes != entry->rawPath) return fail(posix(ESTALE));
                if (info->format != ArchiveFormat::raw) expected_ = entry->declaredSize;
                reader_ = std::move(*reader);
                if (entry->isEncrypted && assignment) key_ = Key{*id, position, assignment->passphrase};
                registry_->notifyReading(*id, {ArchiveRunEvent::ReadingDone{}});
                return {};
            }
            if (stop.stop_requested()) return fail(CancellationError());
        }
    }

    void settle(bool failed) {
        if (!key_) return;
        Key key = std::move(*key_);
        key_.reset();
        if (failed) {
            registry_->passphrases().reject(key.passphrase, key.position, key.archive);
        } else {
            registry_->passphrases().markVerified(key.passphrase, key.position, key.archive);
        }
    }

    std::shared_ptr<ArchiveRegistry> registry_;
    FSPath path_;
    ClockDuration interval_;
    std::unique_ptr<ArchiveReader> reader_;
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(cursorBufferSize);
    std::optional<std::int64_t> expected_;
    std::int64_t received_ = 0;
    bool finished_ = false;
    std::optional<Key> key_;
};

}  // namespace

BlockStream ArchiveFileSystem::readContents(const FSPath& file) {
    auto cursor = std::make_shared<EntryCursor>(registry_, file, readProgressInterval_);
    return makePullStream<Block>([cursor](std::stop_token stop) -> StreamNext<Block> {
        // The registry takes its cancellation from the current context: tie it to this pull.
        TaskContext context = TaskContext::current().child();
        std::stop_callback onStop(stop, [&context] { context.requestStop(); });
        TaskContext::Scope scope(context);
        return cursor->next(context.stopToken());
    });
}

}  // namespace zorvik::archivefs
