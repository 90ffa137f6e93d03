#include "ArchiveFS/Library/ArchiveError.h"
#include "FileKitCore/Operations/Writing.h"
#include "FileOps/Extraction/ArchiveExtractWriter.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace zorvik::fileops {

using archivefs::ArchiveError;
using filekitcore::AnyError;
using filekitcore::ArchiveExtractFinding;
using filekitcore::FSPath;
using filekitcore::WriteError;

std::string ArchiveExtractFailure::describe() const {
    return fmt::format("archive extraction finding {}", static_cast<int>(finding.kind()));
}

std::string ArchiveServerTempLeftBehind::describe() const {
    return fmt::format("temporary entry left behind after: {}", underlying.describe());
}

AnyError ArchiveExtractWriter::mapped(const AnyError& error, const FSPath& path) {
    if (error.isCancellation() || error.is<ArchiveExtractFailure>() || error.is<WriteError>()) return error;
    if (const auto* archive = error.as<ArchiveError>()) {
        switch (archive->kind) {
            case ArchiveError::Kind::notAnArchive:
            case ArchiveError::Kind::corrupt:
            case ArchiveError::Kind::lengthMismatch:
                return ArchiveExtractFailure(ArchiveExtractFinding::tampered());
            case ArchiveError::Kind::io:
            case ArchiveError::Kind::failed:
            case ArchiveError::Kind::nestingTooDeep: return WriteError::posix(EIO, path);
            case ArchiveError::Kind::passphraseRequired:
            case ArchiveError::Kind::passphraseIncorrect:
                return ArchiveExtractFailure(ArchiveExtractFinding::wrongPassword());
            case ArchiveError::Kind::encryptionNotSupported:
                return ArchiveExtractFailure(ArchiveExtractFinding::encryptionNotSupported());
            case ArchiveError::Kind::fileChanged: return ArchiveExtractFailure(ArchiveExtractFinding::archiveChanged());
        }
    }
    return WriteError::posix(error.errnoOrEIO(), path);
}

int ArchiveExtractWriter::setQuarantine(int fd, const QuarantineValue& value) {
    return QuarantineInheritance::setOn(fd, value);
}

int ArchiveExtractWriter::systemRename(int fromDir, const std::string& from, int toDir, const std::string& to,
                                       unsigned flags) {
    if (::syscall(SYS_renameat2, fromDir, from.c_str(), toDir, to.c_str(), flags) == 0) return 0;
    return errno;
}

int ArchiveExtractWriter::systemLink(int fromDir, const std::string& from, int toDir, const std::string& to) {
    return ::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) == 0 ? 0 : errno;
}

}  // namespace zorvik::fileops
