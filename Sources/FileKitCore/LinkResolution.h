#pragma once
// Where a link or an alias leads, and the service that finds out.

#include "FileKitCore/Paths/FSPath.h"

#include <chrono>
#include <variant>

namespace zorvik::filekitcore {

struct LinkResolution {
    enum class Kind { directory, file, broken, timedOut, unmountedVolume, notALink };
    Kind kind = Kind::notALink;
    FSPath path;  // for `directory` and `file` only

    // Longest time one resolution may take before it answers `timedOut`.
    static constexpr std::chrono::seconds deadline{2};

    static LinkResolution directory(FSPath p) { return {Kind::directory, std::move(p)}; }
    static LinkResolution file(FSPath p) { return {Kind::file, std::move(p)}; }
    static LinkResolution broken() { return {Kind::broken, {}}; }
    static LinkResolution timedOut() { return {Kind::timedOut, {}}; }
    static LinkResolution unmountedVolume() { return {Kind::unmountedVolume, {}}; }
    static LinkResolution notALink() { return {Kind::notALink, {}}; }

    bool operator==(const LinkResolution& other) const {
        if (kind != other.kind) return false;
        return (kind != Kind::directory && kind != Kind::file) || path == other.path;
    }
};

// Resolves aliases and symbolic links; never fails (failures are `broken`, `timedOut`).
class LinkResolving {
public:
    virtual ~LinkResolving() = default;
    virtual LinkResolution resolve(const FSPath& path) = 0;
    virtual LinkResolution resolveSymlink(const FSPath& path) = 0;
};

}  // namespace zorvik::filekitcore
