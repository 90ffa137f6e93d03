#pragma once
// The server path map of a saved connection: rows that pair a folder as this program sees
// it over SFTP with the same folder as the server's shell sees it; the rules every row and
// the whole table must satisfy; and a probe of whether a folder exists.

#include "FileKitCore/Paths/FileItem.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zorvik::filekitcore {

class FSPath;
struct DecodingError;

struct ServerPathMapEntry {
    std::string zorvik;  // absolute path as this program sees it over SFTP
    std::string server;  // absolute path as the server's shell sees it

    // {"zorvik": "...", "server": "..."}; both keys are required.
    nlohmann::json encode() const;
    static std::expected<ServerPathMapEntry, DecodingError> decode(const nlohmann::json& json);

    bool operator==(const ServerPathMapEntry&) const = default;
};

struct ServerPathMapRules {
    static constexpr std::size_t maxEntries = 64;
    static constexpr std::size_t maxPathBytes = 1024;

    enum class Side : std::uint8_t { zorvik, server };
    enum class Reason : std::uint8_t {
        notAbsolute,
        notNormalized,
        forbiddenCharacter,
        edgeWhitespace,
        tooLong,
        duplicate,
        tooMany,
    };
    struct Issue {
        std::size_t row = 0;  // for tooMany: maxEntries
        Side side = Side::zorvik;
        Reason reason = Reason::notAbsolute;
        bool operator==(const Issue&) const = default;
    };

    // The first rule the path breaks (checked on its bytes), or none.
    static std::optional<Reason> reason(std::string_view path);
    // The first issue of the table (lowest row, zorvik side first), or none.
    static std::optional<Issue> firstIssue(std::span<const ServerPathMapEntry> entries);
};

enum class ServerFolderCheck : std::uint8_t { exists, missing, unknown };

struct ServerFolderProbe {
    // A resolved directory exists; any other kind is missing.
    static ServerFolderCheck fromResolvedKind(FileKind kind) {
        return kind == FileKind::directory ? ServerFolderCheck::exists : ServerFolderCheck::missing;
    }
    // ENOENT and ENOTDIR mean missing; any other error, or one without an errno, unknown.
    static ServerFolderCheck fromErrno(std::optional<std::int32_t> errnoValue);

    // Asks the file system for the kind of `path` after following links. Blocking; for a
    // file system whose resolvedKind(path) gives std::expected<FileKind, E> where E has
    // errnoValue().
    template <class FileSystemT>
    static ServerFolderCheck check(const FSPath& path, FileSystemT& fileSystem) {
        auto kind = fileSystem.resolvedKind(path);
        if (kind) return fromResolvedKind(*kind);
        return fromErrno(kind.error().errnoValue());
    }
};

}  // namespace zorvik::filekitcore

template <>
struct std::hash<zorvik::filekitcore::ServerPathMapEntry> {
    std::size_t operator()(const zorvik::filekitcore::ServerPathMapEntry& e) const noexcept;
};
template <>
struct std::hash<zorvik::filekitcore::ServerPathMapRules::Issue> {
    std::size_t operator()(const zorvik::filekitcore::ServerPathMapRules::Issue& i) const noexcept;
};
