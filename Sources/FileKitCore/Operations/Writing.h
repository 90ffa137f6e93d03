#pragma once
// The write-side vocabulary shared by every backend: the one write error, transfer
// attributes, progress reports, commit modes and durability levels.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace zorvik::filekitcore {

// Failure of a creating, filling, committing or moving step. Carries the errno and the
// path of the entry the failed step worked on.
struct WriteError final : ErrorOf<WriteError> {
    enum class Kind { posix, cancelled };
    Kind kind = Kind::posix;
    std::int32_t code = EIO;  // the errno of `posix`; ECANCELED for `cancelled`
    FSPath path;

    static WriteError posix(std::int32_t err, FSPath p) { return WriteError(Kind::posix, err, std::move(p)); }
    static WriteError cancelled(FSPath p) { return WriteError(Kind::cancelled, ECANCELED, std::move(p)); }

    std::optional<std::int32_t> errnoValue() const override { return code; }
    std::string describe() const override;
    bool operator==(const WriteError&) const = default;

private:
    WriteError(Kind k, std::int32_t c, FSPath p) : kind(k), code(c), path(std::move(p)) {}
};

// Failure of a reading step: the errno and the path read.
struct ReadError final : ErrorOf<ReadError> {
    std::int32_t code = EIO;
    FSPath path;

    static ReadError posix(std::int32_t err, FSPath p) { return ReadError(err, std::move(p)); }
    std::optional<std::int32_t> errnoValue() const override { return code; }
    std::string describe() const override;
    bool operator==(const ReadError&) const = default;

private:
    ReadError(std::int32_t c, FSPath p) : code(c), path(std::move(p)) {}
};

// One report of a running transfer.
struct CopyProgress {
    std::int64_t bytesCopied = 0;
    std::int64_t totalBytes = 0;
    bool isPoll = false;  // false: after a written block; true: the timed report
    bool operator==(const CopyProgress&) const = default;

    static constexpr std::chrono::seconds pollInterval{1};
};

// Receives a report; returns false to stop the transfer. May be called concurrently with itself.
using ProgressCallback = std::function<bool(const CopyProgress&)>;

// Owner, group and full mode (set-id and sticky bits included) to adopt.
struct TransferAdoption {
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint16_t permissions = 0;

    TransferAdoption(std::uint32_t u, std::uint32_t g, std::uint16_t perms)
        : uid(u), gid(g), permissions(static_cast<std::uint16_t>(perms & 07777)) {}
    bool operator==(const TransferAdoption&) const = default;
};

// What a written file is to receive: the nine permission bits, a modification time and
// optionally an ownership to adopt.
struct TransferAttributes {
    std::uint16_t permissions = 0;
    FileTimestamp modified;
    std::optional<TransferAdoption> adoption;

    TransferAttributes(std::uint16_t perms, FileTimestamp mod, std::optional<TransferAdoption> adopt = std::nullopt)
        : permissions(static_cast<std::uint16_t>(perms & 0777)), modified(mod), adoption(adopt) {}
    bool operator==(const TransferAttributes&) const = default;
};

enum class CommitMode { create, overwrite };

enum class Durability { standard, full, fullFallingBackToFsync };

}  // namespace zorvik::filekitcore
