#include "FileKitCore/Uuid.h"
#include "FileOps/ZipPacking/ZipPacker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace zorvik::fileops {

using filekitcore::AnyError;
using filekitcore::PosixError;

std::string ZipPacker::makeTempName() {
    std::string hex = filekitcore::Uuid::random().text();
    std::erase(hex, '-');
    return std::string(tempNamePrefix) + hex.substr(0, 16) + ".tmp";
}

bool ZipPacker::isOwnTempName(std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    if (name.size() != tempNamePrefix.size() + 16 + suffix.size()) return false;
    if (!name.starts_with(tempNamePrefix) || !name.ends_with(suffix)) return false;
    const auto digits = name.substr(tempNamePrefix.size(), 16);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

ZipPacker::Result<std::unique_ptr<ZipPacker::Spool>> ZipPacker::Spool::open(const SpoolPlace& place) {
    const std::filesystem::path path = place.folder / makeTempName();
    std::optional<ZipTempLedger::Record> record;
    if (place.ledger) {
        auto recorded = place.ledger->record(path, static_cast<std::int32_t>(::getpid()));
        if (!recorded) return std::unexpected(recorded.error());
        record = *recorded;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        if (record) ZipTempLedger::clear(*record);
        return std::unexpected(PosixError(err));
    }
    std::unique_ptr<Spool> spool(new Spool(fd, path.native(), place.ledger));
    const int unlinked = place.unlink ? place.unlink(spool->path_) : ::unlink(spool->path_.c_str());
    if (unlinked == 0) {
        spool->linked_ = false;
        if (record) ZipTempLedger::clear(*record);
    } else {
        spool->record_ = record;
    }
    return spool;
}

ZipPacker::Spool::~Spool() { discard(); }

void ZipPacker::Spool::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!linked_) return;
    linked_ = false;
    if (::unlink(path_.c_str()) != 0) {
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0 || errno != ENOENT) return;  // the record stays for the sweep
    }
    if (record_ && ledger_) ZipTempLedger::clear(*record_);
    record_.reset();
}

}  // namespace zorvik::fileops
