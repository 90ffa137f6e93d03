#pragma once
// The values that pass between the stages of packing marked entries into a new ZIP archive: the
// entry to write, the survey's result, the one error of packing, the summary of a finished archive,
// the part of an open archive to repack and the report of names that differ only in case.

#include "ArchiveFS/Index/ArchiveIndex.h"
#include "FileKitCore/AnyError.h"
#include "FileKitCore/Paths/FSPath.h"

#include <chrono>
#include <expected>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zorvik::fileops {

struct ZipPackItem {
    enum class Kind : std::uint8_t { file, directory, symlink };

    struct Local {
        bool operator==(const Local&) const = default;
    };
    struct Server {
        bool operator==(const Server&) const = default;
    };
    // A file of an open archive: where the entry holding its data stands in the archive's stream.
    struct Archive {
        filekitcore::ArchiveID id;
        std::int64_t position = 0;
        std::string rawPath;
        bool encrypted = false;
        bool operator==(const Archive&) const = default;
    };
    using Origin = std::variant<Local, Server, Archive>;

    filekitcore::FSPath source;
    std::string name;  // NFC components joined by "/", UTF-8; a folder's ends with "/"
    Kind kind = Kind::file;
    std::uint16_t mode = 0;  // permission bits only
    std::chrono::system_clock::time_point mtime;
    std::optional<std::int64_t> size;
    std::optional<std::string> linkTarget;  // raw bytes, for a link
    Origin origin = Local{};

    const Archive* archiveOrigin() const { return std::get_if<Archive>(&origin); }
    bool operator==(const ZipPackItem&) const = default;
};

struct ZipPackManifest {
    std::vector<ZipPackItem> items;
    std::vector<filekitcore::FSPath> skipped;          // neither file, folder nor link; unlocatable
    std::vector<filekitcore::FSPath> unreadableLinks;  // server links whose target could not be read
    std::int64_t hiddenCount = 0;
    std::int64_t totalBytes = 0;  // saturates at the largest 64-bit value
    std::int64_t unknownSizes = 0;
    bool operator==(const ZipPackManifest&) const = default;
};

struct ZipPackError final : filekitcore::ErrorOf<ZipPackError> {
    enum class Kind : std::uint8_t {
        unreadable,
        changed,
        belowReserve,
        write,
        incomplete,
        wrongPassword,
        estimateDeclined,
        collision,
        selfInclusion,
    };

    Kind kind = Kind::write;
    std::optional<filekitcore::FSPath> subject;  // the payload's path
    std::int32_t code = 0;                       // the payload's errno, where the case has one
    std::vector<std::string> names;              // incomplete: missing entries; collision: names

    static ZipPackError unreadable(filekitcore::FSPath p, std::int32_t err) { return {Kind::unreadable, std::move(p), err, {}}; }
    static ZipPackError changed(filekitcore::FSPath p) { return {Kind::changed, std::move(p), 0, {}}; }
    static ZipPackError belowReserve() { return {Kind::belowReserve, std::nullopt, 0, {}}; }
    static ZipPackError write(std::int32_t err) { return {Kind::write, std::nullopt, err, {}}; }
    static ZipPackError incomplete(filekitcore::FSPath folder, std::vector<std::string> missing, std::int32_t err) {
        return {Kind::incomplete, std::move(folder), err, std::move(missing)};
    }
    static ZipPackError wrongPassword(filekitcore::FSPath p) { return {Kind::wrongPassword, std::move(p), 0, {}}; }
    static ZipPackError estimateDeclined(filekitcore::FSPath p) { return {Kind::estimateDeclined, std::move(p), 0, {}}; }
    static ZipPackError collision(std::vector<std::string> clashing) { return {Kind::collision, std::nullopt, 0, std::move(clashing)}; }
    static ZipPackError selfInclusion(filekitcore::FSPath p) { return {Kind::selfInclusion, std::move(p), 0, {}}; }

    // The path the user is told about; an incomplete listing names its first missing entry.
    std::optional<filekitcore::FSPath> path() const;
    std::int32_t errnoCode() const;
    std::optional<std::int32_t> errnoValue() const override { return errnoCode(); }
    std::string describe() const override;
    bool operator==(const ZipPackError&) const = default;

private:
    ZipPackError(Kind k, std::optional<filekitcore::FSPath> p, std::int32_t c, std::vector<std::string> n)
        : kind(k), subject(std::move(p)), code(c), names(std::move(n)) {}
};

// The origin mark of a packed entry: opaque bytes.
using ZipQuarantine = std::vector<std::uint8_t>;

struct ZipPackSummary {
    std::int64_t entries = 0;
    std::int64_t bytes = 0;
    std::vector<filekitcore::FSPath> skipped;
    std::int64_t hiddenCount = 0;
    std::optional<ZipQuarantine> quarantine;  // the smallest non-empty value offered
    bool operator==(const ZipPackSummary&) const = default;
};

// The part of one open archive that is to be repacked, with the whole index for hard links.
struct ZipArchiveSelection {
    filekitcore::ArchiveID id;
    std::vector<archivefs::ArchiveIndexEntry> entries;
    std::shared_ptr<const archivefs::ArchiveIndex> index;
};

// Entry names that differ only in letter case or normalisation.
struct ZipCaseTwins {
    std::vector<std::string> names;  // without the trailing "/", ascending
    filekitcore::FSPath source;      // of the group's first item
    bool operator==(const ZipCaseTwins&) const = default;
};

// The failed result of a packing step, whatever error type it carries.
inline std::unexpected<filekitcore::AnyError> zipFailure(filekitcore::AnyError error) {
    return std::unexpected(std::move(error));
}

}  // namespace zorvik::fileops
