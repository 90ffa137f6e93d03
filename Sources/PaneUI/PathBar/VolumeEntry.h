#pragma once
// The pane user interface's view of mounted volumes: the entries of the volume menu, where a
// network share comes from, and the two interfaces through which the application lists and
// ejects volumes.

#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::paneui {

struct NetworkOrigin {
    std::optional<std::string> account;  // the user name on the server
    std::string server;                  // the server's host

    bool operator==(const NetworkOrigin&) const = default;
};

struct VolumeEntry {
    enum class Kind : std::uint8_t { internalDrive, externalDrive, network };

    std::string name;          // the display name as listed
    filekitcore::FSPath path;  // the mount point, local
    bool isEjectable = false;
    Kind kind = Kind::internalDrive;
    std::optional<NetworkOrigin> networkOrigin;

    // Ejectable when the system says so (no answer counts as no) or when it is a network share.
    static bool ejectable(std::optional<bool> volumeIsEjectable, bool isNetworkShare);
    // network when not local, else externalDrive when not internal, else internalDrive; a missing
    // answer counts as local and internal.
    static Kind kindFor(std::optional<bool> isInternal, std::optional<bool> isLocal);

    // "account @ server", the server alone without an account; none without an origin.
    std::optional<std::string> originText() const;
    // The name, followed by " (origin)" when another entry of the list (another path) has a
    // canonically equal name and this one has an origin text.
    std::string displayName(const std::vector<VolumeEntry>& among) const;

    bool operator==(const VolumeEntry&) const = default;
};

std::string_view volumeKindName(VolumeEntry::Kind kind);
std::optional<VolumeEntry::Kind> volumeKindFromName(std::string_view name);

struct VolumeEjectReport {
    struct User {
        std::int32_t pid = 0;
        std::string name;
        bool operator==(const User&) const = default;
    };
    bool ejected = false;
    std::vector<User> users;  // the processes that kept the volume busy

    bool operator==(const VolumeEjectReport&) const = default;
};

class VolumeListing {
public:
    virtual ~VolumeListing() = default;
    // The volumes in listing order; `reply` runs on the main thread.
    virtual void volumes(std::function<void(std::vector<VolumeEntry>)> reply) = 0;
};

class VolumeEjecting {
public:
    virtual ~VolumeEjecting() = default;
    // Whether the volume is gone afterwards; `reply` runs on the main thread.
    virtual void eject(const VolumeEntry& entry, std::function<void(bool)> reply) = 0;
    // By default eject() without users.
    virtual void ejectWithReport(const VolumeEntry& entry, std::function<void(VolumeEjectReport)> reply);
};

}  // namespace zorvik::paneui
