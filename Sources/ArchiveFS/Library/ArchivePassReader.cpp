#include "ArchiveFS/Library/ArchivePassReader.h"

#include "ArchiveFS/Passphrases/ArchivePassphraseStore.h"
#include "FileKitCore/Concurrency/TaskContext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorvik::archivefs {

using filekitcore::AnyError;

namespace {

bool cancelled() { return filekitcore::TaskContext::current().stopRequested(); }

bool sameIdentities(const std::vector<ArchivePassphraseRef>& a, const std::vector<ArchivePassphraseRef>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].get() != b[i].get()) return false;
    return true;
}

}  // namespace

bool ArchivePassReader::Stamp::matches(const struct stat& st) const {
    if (static_cast<std::int64_t>(st.st_size) != size) return false;
    if (ArchiveTime::date(st.st_mtim.tv_sec, st.st_mtim.tv_nsec) != mtime) return false;
    if (!identity) return true;
    return ArchiveStamp::from(st) == *identity;
}

ArchivePassReader::ArchivePassReader(std::filesystem::path file, ArchiveFormat format, Stamp stamp,
                                     std::vector<ArchivePassphraseRef> passphrases)
    : file_(std::move(file)), format_(format), stamp_(std::move(stamp)),
      keys_([list = std::move(passphrases)](std::int64_t) { return list; }) {}

ArchivePassReader::ArchivePassReader(std::filesystem::path file, ArchiveFormat format, Stamp stamp,
                                     const ArchiveEntryKeys& keys)
    : file_(std::move(file)), format_(format), stamp_(std::move(stamp)),
      keys_([keys](std::int64_t position) { return keys.passphrases(position); }) {}

ArchivePassReader::~ArchivePassReader() { closeFile(); }

void ArchivePassReader::closeFile() {
    reader_.reset();
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    ordinal_ = -1;
}

std::int64_t ArchivePassReader::consumedBytes() const { return reader_ ? reader_->bytesConsumed() : 0; }

std::expected<void, ArchiveError> ArchivePassReader::verifyUnchanged() const {
    struct stat st {};
    if (descriptor_ >= 0 && (::fstat(descriptor_, &st) != 0 || !S_ISREG(st.st_mode) || !stamp_.matches(st)))
        return std::unexpected(ArchiveError::fileChanged());
    if (::stat(file_.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !stamp_.matches(st))
        return std::unexpected(ArchiveError::fileChanged());
    return {};
}

std::expected<void, AnyError> ArchivePassReader::reopen(std::vector<ArchivePassphraseRef> keys) {
    closeFile();
    currentKeys_ = std::move(keys);
    // Non-blocking, so that a FIFO swapped in cannot hang the open; the stamp check refuses it.
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        return std::unexpected(ArchiveError::io(std::strerror(err), 0));
    }
    descriptor_ = fd;
    ++openCount_;
    if (auto same = verifyUnchanged(); !same) return std::unexpected(same.error());
    auto reader = ArchiveReader::open(descriptor_, format_, currentKeys_);
    if (!reader) return std::unexpected(reader.error());
    reader_ = std::move(*reader);
    return {};
}

std::expected<void, AnyError> ArchivePassReader::seek(std::int64_t position, std::string_view rawPath,
                                                      const std::set<std::int64_t>& capture, const Visit& visit) {
    if (position < 0) return std::unexpected(ArchiveError::failed("Position"));
    auto keys = keys_(position);
    if (!(reader_ && ordinal_ < position && sameIdentities(keys, currentKeys_))) {
        if (auto opened = reopen(std::move(keys)); !opened) return opened;
    }
    while (true) {
        if (cancelled()) return std::unexpected(filekitcore::CancellationError());
        auto header = reader_->nextEntry();
        if (!header) return std::unexpected(header.error());
        if (!*header) return std::unexpected(ArchiveError::fileChanged());
        ++ordinal_;
        if (ordinal_ == position && format_ != ArchiveFormat::raw && (*header)->pathBytes != rawPath)
            return std::unexpected(ArchiveError::fileChanged());
        if (ordinal_ < position && capture.contains(ordinal_) && visit) {
            if (auto visited = visit(ordinal_, **header); !visited) return visited;
        }
        if (ordinal_ >= position) return {};
    }
}

std::expected<std::size_t, ArchiveError> ArchivePassReader::read(std::span<std::uint8_t> buffer) {
    if (!reader_) return std::unexpected(ArchiveError::failed("closed"));
    return reader_->readBlock(buffer);
}

namespace ArchivePassphraseCheck {

namespace {

// How a failed target ends the check: none goes on with `wrong`.
std::optional<Outcome::Kind> verdict(const AnyError& error) {
    const auto* e = error.as<ArchiveError>();
    if (e == nullptr) return Outcome::Kind::unreadable;
    switch (e->kind) {
    case ArchiveError::Kind::corrupt:
    case ArchiveError::Kind::passphraseRequired:
    case ArchiveError::Kind::passphraseIncorrect: return std::nullopt;
    case ArchiveError::Kind::encryptionNotSupported: return Outcome::Kind::notSupported;
    case ArchiveError::Kind::fileChanged: return Outcome::Kind::changed;
    default: return Outcome::Kind::unreadable;
    }
}

}  // namespace

Outcome probe(const std::filesystem::path& file, ArchiveFormat format, const ArchivePassReader::Stamp& stamp,
              const std::vector<Target>& targets, const ArchivePassphraseRef& passphrase, bool readWhole,
              const std::function<void()>& onBlock) {
    ArchivePassReader reader(file, format, stamp, std::vector<ArchivePassphraseRef>{passphrase});
    std::vector<std::uint8_t> buffer(65536);
    Outcome outcome{Outcome::Kind::results, {}};
    auto end = [&](Outcome::Kind kind) {
        reader.closeFile();
        return Outcome{kind, {}};
    };

    for (const auto& target : targets) {
        if (cancelled()) return end(Outcome::Kind::unreadable);
        std::optional<AnyError> failure;
        if (auto sought = reader.seek(target.position, target.rawPath); !sought) {
            failure = sought.error();
        } else {
            const bool whole = readWhole || (target.declaredSize && *target.declaredSize <= wholeEntryLimit);
            std::int64_t total = 0;
            bool done = false;
            while (!done && (whole || total < 65536)) {
                auto n = reader.read(buffer);
                if (!n) {
                    failure = n.error();
                    break;
                }
                if (*n == 0) {
                    outcome.results.push_back(EntryResult::opens(whole));
                    done = true;
                    break;
                }
                total += static_cast<std::int64_t>(*n);
                if (onBlock) onBlock();
                if (cancelled()) return end(Outcome::Kind::unreadable);
            }
            if (!done && !failure) outcome.results.push_back(EntryResult::opens(false));
        }
        if (failure) {
            if (auto kind = verdict(*failure)) return end(*kind);
            outcome.results.push_back(EntryResult::wrong());
            reader.closeFile();  // the next target starts a new pass
        }
    }
    reader.closeFile();
    return outcome;
}

}  // namespace ArchivePassphraseCheck

}  // namespace zorvik::archivefs
