#pragma once
// A named folder inside a saved server: a path on an SFTP server, or a share and a path on an
// SMB server. Share and path are always held in precomposed form (NFC); the name is kept as given.

#include "RemoteFS/Connections/StoredJSONElements.h"

#include "FileKitCore/Uuid.h"

#include <optional>
#include <string>

namespace zorvik::remotefs {

class ServerPlace {
public:
    ServerPlace(filekitcore::Uuid id, std::string name, std::optional<std::string> share, std::string path);

    const filekitcore::Uuid& id() const { return id_; }
    const std::string& name() const { return name_; }
    const std::optional<std::string>& share() const { return share_; }
    const std::string& path() const { return path_; }

    void setName(std::string name) { name_ = std::move(name); }
    void setShare(std::optional<std::string> share);
    void setPath(std::string path);

    // Texts by canonical equivalence.
    bool operator==(const ServerPlace& other) const;

private:
    filekitcore::Uuid id_;
    std::string name_;
    std::optional<std::string> share_;
    std::string path_;
};

// {"id": upper-case UUID, "name", "path", "share" when present}; "id", "name" and "path" required.
template <>
struct JSONCoding<ServerPlace> {
    static std::optional<ServerPlace> decode(std::span<const std::uint8_t> json);
    static std::optional<JSONBytes> encode(const ServerPlace& place);
};

}  // namespace zorvik::remotefs

template <>
struct std::hash<zorvik::remotefs::ServerPlace> {
    std::size_t operator()(const zorvik::remotefs::ServerPlace& p) const noexcept;
};
