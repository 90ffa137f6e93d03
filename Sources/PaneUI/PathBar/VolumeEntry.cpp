#include "PaneUI/PathBar/VolumeEntry.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <array>
#include <utility>

namespace zorvik::paneui {

bool VolumeEntry::ejectable(std::optional<bool> volumeIsEjectable, bool isNetworkShare) {
    return volumeIsEjectable.value_or(false) || isNetworkShare;
}

VolumeEntry::Kind VolumeEntry::kindFor(std::optional<bool> isInternal, std::optional<bool> isLocal) {
    if (!isLocal.value_or(true)) return Kind::network;
    if (!isInternal.value_or(true)) return Kind::externalDrive;
    return Kind::internalDrive;
}

std::optional<std::string> VolumeEntry::originText() const {
    if (!networkOrigin) return std::nullopt;
    if (networkOrigin->account) return *networkOrigin->account + " @ " + networkOrigin->server;
    return networkOrigin->server;
}

std::string VolumeEntry::displayName(const std::vector<VolumeEntry>& among) const {
    const auto origin = originText();
    if (!origin) return name;
    for (const VolumeEntry& other : among) {
        if (other.path.sameSpelling(path)) continue;
        if (filekitcore::unicode::canonicallyEqual(other.name, name)) return name + " (" + *origin + ")";
    }
    return name;
}

namespace {
constexpr std::array<std::pair<VolumeEntry::Kind, std::string_view>, 3> kindNames{{
    {VolumeEntry::Kind::internalDrive, "internalDrive"},
    {VolumeEntry::Kind::externalDrive, "externalDrive"},
    {VolumeEntry::Kind::network, "network"},
}};
}  // namespace

std::string_view volumeKindName(VolumeEntry::Kind kind) {
    for (const auto& [k, name] : kindNames) {
        if (k == kind) return name;
    }
    return {};
}

std::optional<VolumeEntry::Kind> volumeKindFromName(std::string_view name) {
    for (const auto& [k, n] : kindNames) {
        if (n == name) return k;
    }
    return std::nullopt;
}

void VolumeEjecting::ejectWithReport(const VolumeEntry& entry, std::function<void(VolumeEjectReport)> reply) {
    eject(entry, [reply = std::move(reply)](bool ejected) {
        if (reply) reply(VolumeEjectReport{ejected, {}});
    });
}

}  // namespace zorvik::paneui
