#pragma once
// The error of the local backend's folder and entry readers and of its capacity query.

#include "FileKitCore/AnyError.h"

#include <cstdint>
#include <string>

namespace zorvik::localfs {

struct DirectoryReaderError final : filekitcore::ErrorOf<DirectoryReaderError> {
    enum class Kind : std::uint8_t {
        openFailed,  // opening a folder failed, or the path has no parent or no last component
        readFailed,  // reading a folder's entries failed part-way
        statFailed,  // the stat of an entry, realpath or the capacity query failed
    };

    Kind kind = Kind::openFailed;
    std::string path;  // the POSIX text of the path concerned
    std::int32_t code = 0;

    static DirectoryReaderError openFailed(std::string p, std::int32_t err) { return {Kind::openFailed, std::move(p), err}; }
    static DirectoryReaderError readFailed(std::string p, std::int32_t err) { return {Kind::readFailed, std::move(p), err}; }
    static DirectoryReaderError statFailed(std::string p, std::int32_t err) { return {Kind::statFailed, std::move(p), err}; }

    std::optional<std::int32_t> errnoValue() const override { return code; }
    std::string describe() const override;
    bool operator==(const DirectoryReaderError&) const = default;

private:
    DirectoryReaderError(Kind k, std::string p, std::int32_t c) : kind(k), path(std::move(p)), code(c) {}
};

}  // namespace zorvik::localfs
