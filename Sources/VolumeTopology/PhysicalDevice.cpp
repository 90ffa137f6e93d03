#include "VolumeTopology/PhysicalDevice.h"

#include "FileKitCore/HashCombine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

namespace zorvik::volumetopology {

namespace fs = std::filesystem;

namespace {

// A small sysfs attribute without its trailing newline; none when it cannot be read.
std::optional<std::string> readAttribute(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    char buffer[64];
    ssize_t n = -1;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) return std::nullopt;
    std::string text(buffer, static_cast<std::size_t>(n));
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

bool pathExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

std::optional<fs::path> resolvedPath(const fs::path& p) {
    std::error_code ec;
    auto result = fs::canonical(p, ec);
    if (ec) return std::nullopt;
    return result;
}

// The first device (by name) that a device-mapper or RAID device is built on.
std::optional<fs::path> firstLowerDevice(const fs::path& whole) {
    std::error_code ec;
    std::vector<fs::path> lower;
    for (fs::directory_iterator it(whole / "slaves", ec), end; !ec && it != end; it.increment(ec)) lower.push_back(it->path());
    if (lower.empty()) return std::nullopt;
    std::sort(lower.begin(), lower.end());
    return resolvedPath(lower.front());
}

bool startsWithThenDigit(std::string_view s, std::string_view prefix) {
    return s.size() > prefix.size() && s.starts_with(prefix) && std::isdigit(static_cast<unsigned char>(s[prefix.size()]));
}

// The bus nearest to the disk on its way up the device path.
std::optional<std::string> interconnectOf(const fs::path& whole, const fs::path& devicesRoot) {
    const std::string name = whole.filename().string();
    if (startsWithThenDigit(name, "loop")) return std::string(kVirtualInterface);

    fs::path relative = whole.lexically_relative(devicesRoot);
    if (relative.empty() || relative.begin()->string() == "..") relative = whole;
    std::vector<std::string> parts;
    for (const auto& part : relative) parts.push_back(part.string());

    bool scsiHost = false;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        const std::string_view part = *it;
        if (part.starts_with("nvme")) return "PCI-Express";
        if (part.starts_with("mmc")) return "Secure Digital";
        if (part.starts_with("usb")) return "USB";
        if (startsWithThenDigit(part, "ata")) return "SATA";
        if (part.starts_with("virtio")) return "Virtio";
        if (startsWithThenDigit(part, "host")) scsiHost = true;
    }
    if (scsiHost) return "SCSI";
    return std::nullopt;
}

PhysicalDevice describeDisk(const fs::path& whole, const fs::path& devicesRoot) {
    PhysicalDevice device;
    device.bsdName = whole.filename().string();
    if (auto rotational = readAttribute(whole / "queue" / "rotational")) {
        if (*rotational == "1") device.isRotational = true;
        if (*rotational == "0") device.isRotational = false;
    }
    device.isRemovableMedia = readAttribute(whole / "removable") == "1";
    device.interconnect = interconnectOf(whole, devicesRoot);
    return device;
}

}  // namespace

std::expected<PhysicalDevice, TopologyError> physicalDevice(std::string_view bsdName, const DeviceTree& tree) {
    const std::string name(bsdName);
    const auto notFound = std::unexpected(TopologyError::deviceNotFound(name));
    if (name.empty() || name.find('\0') != std::string::npos || name.front() == '/') return notFound;
    for (const auto& part : fs::path(name))
        if (part == "..") return notFound;

    const fs::path classBlock = fs::path(tree.sys) / "class" / "block";
    fs::path entry = classBlock / name;
    if (name.find('/') != std::string::npos || !pathExists(entry)) {
        // A link under the device folder that leads to the block device (/dev/mapper/root -> ../dm-0).
        auto real = resolvedPath(fs::path(tree.dev) / name);
        if (!real) return notFound;
        entry = classBlock / real->filename();
        if (!pathExists(entry)) return notFound;
    }
    auto device = resolvedPath(entry);
    if (!device) return notFound;
    const fs::path devicesRoot = resolvedPath(fs::path(tree.sys) / "devices").value_or(fs::path(tree.sys) / "devices");

    // Partition to disk, then down the stack of mapped devices; bounded against cycles.
    for (int depth = 0; depth < 16; ++depth) {
        const fs::path whole = pathExists(*device / "partition") ? device->parent_path() : *device;
        auto lower = firstLowerDevice(whole);
        if (!lower || *lower == *device) return describeDisk(whole, devicesRoot);
        device = std::move(lower);
    }
    return notFound;
}

}  // namespace zorvik::volumetopology

std::size_t std::hash<zorvik::volumetopology::PhysicalDevice>::operator()(const zorvik::volumetopology::PhysicalDevice& d) const noexcept {
    using zorvik::filekitcore::hashField;
    std::size_t seed = 0;
    hashField(seed, d.bsdName);
    hashField(seed, d.isRotational);
    hashField(seed, d.interconnect);
    hashField(seed, d.isRemovableMedia);
    return seed;
}
