#pragma once
// Paths on endpoints.
//
// An FSPath names a file by its endpoint (the local machine, one SFTP connection or one
// opened archive) and a list of name components. Components are the exact bytes of the
// names. Two paths are equal when their components are byte for byte identical: a volume
// that stores names as bytes keeps two spellings of one text (NFC and NFD, "Readme" and
// "README") as two files, so a path never folds them. Where a volume folds names, the
// comparison that follows the volume's rule is made explicitly where it is needed.
// sameSpelling() and SpellingKey are the same byte-exact identity under their old names.

#include "FileKitCore/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvik::filekitcore {

struct DecodingError;

struct SFTPConnectionID {
    Uuid uuid;

    SFTPConnectionID() : uuid(Uuid::random()) {}
    explicit SFTPConnectionID(const Uuid& u) : uuid(u) {}

    // "sftp-" and the first 8 hex digits of the UUID in lower case.
    std::string description() const;

    // {"uuid": "<standard textual form>"}
    nlohmann::json encode() const;
    static std::expected<SFTPConnectionID, DecodingError> decode(const nlohmann::json& json);

    bool operator==(const SFTPConnectionID&) const = default;
};

struct ArchiveID {
    Uuid uuid;

    ArchiveID() : uuid(Uuid::random()) {}
    explicit ArchiveID(const Uuid& u) : uuid(u) {}

    // "archive-" and the first 8 hex digits of the UUID in lower case.
    std::string description() const;

    bool operator==(const ArchiveID&) const = default;
};

struct LocalEndpoint {
    bool operator==(const LocalEndpoint&) const = default;
};

// Where a path lives. The alternatives' order is the discriminator of the hash.
struct FSEndpoint {
    enum class Kind : std::uint8_t { local, sftp, archive };

    std::variant<LocalEndpoint, SFTPConnectionID, ArchiveID> value;

    static FSEndpoint local() { return FSEndpoint{LocalEndpoint{}}; }
    static FSEndpoint sftp(const SFTPConnectionID& id) { return FSEndpoint{id}; }
    static FSEndpoint archive(const ArchiveID& id) { return FSEndpoint{id}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool isLocal() const { return kind() == Kind::local; }
    bool isServer() const { return kind() == Kind::sftp; }
    bool isArchive() const { return kind() == Kind::archive; }
    const SFTPConnectionID* sftpID() const { return std::get_if<SFTPConnectionID>(&value); }
    const ArchiveID* archiveID() const { return std::get_if<ArchiveID>(&value); }

    bool operator==(const FSEndpoint&) const = default;
};

// True when both strings have identical bytes.
inline bool sameBytes(std::string_view a, std::string_view b) { return a == b; }

class FSPath {
public:
    // A byte-exact key: component bytes joined by single 0x00 bytes.
    struct SpellingKey {
        FSEndpoint endpoint;
        bool isAbsolute = false;
        std::vector<std::uint8_t> bytes;
        bool operator==(const SpellingKey&) const = default;
    };

    // The empty relative path on the local endpoint.
    FSPath() = default;
    // The three fields as given, unchecked.
    FSPath(FSEndpoint endpoint, std::vector<std::string> components, bool isAbsolute);
    // Parses a POSIX string: absolute when it begins with "/", components between
    // slashes with empty pieces dropped, "." and ".." kept verbatim.
    FSPath(FSEndpoint endpoint, std::string_view posix);

    static FSPath local(std::string_view posix) { return FSPath(FSEndpoint::local(), posix); }
    static FSPath local(std::vector<std::string> components, bool isAbsolute) {
        return FSPath(FSEndpoint::local(), std::move(components), isAbsolute);
    }

    const FSEndpoint& endpoint() const { return endpoint_; }
    const std::vector<std::string>& components() const { return components_; }
    bool isAbsolute() const { return isAbsolute_; }

    // "/" when absolute, then the components joined by "/".
    std::string posix() const;
    std::string description() const { return posix(); }
    std::optional<std::string> localPOSIX() const;
    std::optional<std::string> lastComponent() const;
    std::optional<FSPath> parent() const;
    FSPath root() const { return FSPath(endpoint_, {}, isAbsolute_); }
    // `name` becomes one more component, as is (not split, not checked).
    FSPath appending(std::string name) const;

    bool isLocal() const { return endpoint_.isLocal(); }
    bool isServer() const { return endpoint_.isServer(); }
    bool isArchive() const { return endpoint_.isArchive(); }

    // Same endpoint and absoluteness, and this path's components begin with all of
    // other's (byte equality per component); an equal path only with orEqual.
    bool isDescendant(const FSPath& other, bool orEqual) const;

    // A volume's mount folder: a local absolute path directly inside one of the volume
    // roots (byte comparison). The no-argument form uses standardVolumeRoots().
    bool isVolumeMountPoint() const;
    bool isVolumeMountPoint(std::span<const FSPath> volumeRoots) const;
    // The folders in which removable and network volumes are mounted: /media/<user>,
    // /run/media/<user>, /mnt and $XDG_RUNTIME_DIR/gvfs; determined once per process.
    static const std::vector<FSPath>& standardVolumeRoots();

    // Same endpoint and absoluteness, and the components are byte for byte identical
    // (the same as ==).
    bool sameSpelling(const FSPath& other) const;
    SpellingKey spellingKey() const;

    // When this path lies at or below `oldBase` (byte comparison), the same path below
    // `newBase`; none otherwise.
    std::optional<FSPath> rebased(const FSPath& oldBase, const FSPath& newBase) const;

    bool operator==(const FSPath& other) const;

private:
    FSEndpoint endpoint_ = FSEndpoint::local();
    std::vector<std::string> components_;
    bool isAbsolute_ = false;
};

}  // namespace zorvik::filekitcore

template <>
struct std::hash<zorvik::filekitcore::SFTPConnectionID> {
    std::size_t operator()(const zorvik::filekitcore::SFTPConnectionID& id) const noexcept {
        return std::hash<zorvik::filekitcore::Uuid>{}(id.uuid);
    }
};
template <>
struct std::hash<zorvik::filekitcore::ArchiveID> {
    std::size_t operator()(const zorvik::filekitcore::ArchiveID& id) const noexcept {
        return std::hash<zorvik::filekitcore::Uuid>{}(id.uuid);
    }
};
template <>
struct std::hash<zorvik::filekitcore::FSEndpoint> {
    std::size_t operator()(const zorvik::filekitcore::FSEndpoint& e) const noexcept;
};
template <>
struct std::hash<zorvik::filekitcore::FSPath> {
    std::size_t operator()(const zorvik::filekitcore::FSPath& p) const noexcept;
};
template <>
struct std::hash<zorvik::filekitcore::FSPath::SpellingKey> {
    std::size_t operator()(const zorvik::filekitcore::FSPath::SpellingKey& k) const noexcept;
};
