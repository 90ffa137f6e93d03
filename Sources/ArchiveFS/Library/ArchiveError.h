#pragma once
// The one error of the archive file system. libarchive's failures carry its own text and errno;
// messages raised here are German in plain ASCII.

#include "FileKitCore/AnyError.h"

#include <cstdint>
#include <string>

namespace zorvik::archivefs {

struct ArchiveError final : filekitcore::ErrorOf<ArchiveError> {
    enum class Kind : std::uint8_t {
        notAnArchive,            // not readable as an archive, or an entry header failed
        corrupt,                 // an entry's data failed
        io,                      // a system call failed, or libarchive failed while writing
        lengthMismatch,          // a writer got a different number of bytes than declared
        failed,                  // anything else; the message names what
        passphraseRequired,
        passphraseIncorrect,
        encryptionNotSupported,
        nestingTooDeep,
        fileChanged,             // the archive file changed or was replaced while being read
    };

    Kind kind = Kind::failed;
    std::string message;
    std::int32_t code = 0;  // errno of `io`; 0 where the message says what failed

    static ArchiveError notAnArchive(std::string m) { return {Kind::notAnArchive, std::move(m), 0}; }
    static ArchiveError corrupt(std::string m) { return {Kind::corrupt, std::move(m), 0}; }
    static ArchiveError io(std::string m, std::int32_t err) { return {Kind::io, std::move(m), err}; }
    static ArchiveError lengthMismatch(std::string m) { return {Kind::lengthMismatch, std::move(m), 0}; }
    static ArchiveError failed(std::string m) { return {Kind::failed, std::move(m), 0}; }
    static ArchiveError passphraseRequired() { return {Kind::passphraseRequired, {}, 0}; }
    static ArchiveError passphraseIncorrect() { return {Kind::passphraseIncorrect, {}, 0}; }
    static ArchiveError encryptionNotSupported() { return {Kind::encryptionNotSupported, {}, 0}; }
    static ArchiveError nestingTooDeep() { return {Kind::nestingTooDeep, {}, 0}; }
    static ArchiveError fileChanged() { return {Kind::fileChanged, {}, 0}; }

    // Only `io` carries an errno.
    std::optional<std::int32_t> errnoValue() const override;
    std::string describe() const override;
    bool operator==(const ArchiveError&) const = default;

private:
    ArchiveError(Kind k, std::string m, std::int32_t c) : kind(k), message(std::move(m)), code(c) {}
};

}  // namespace zorvik::archivefs
