#pragma once
// The error of mount lookups and volume queries.

#include "FileKitCore/AnyError.h"

#include <cstdint>
#include <string>

namespace zorvik::volumetopology {

struct TopologyError final : filekitcore::ErrorOf<TopologyError> {
    enum class Kind : std::uint8_t {
        statfsFailed,       // path, code: the lookup of the path's mount failed
        getattrlistFailed,  // path, code: the capability query of a mount point failed
        deviceNotFound,     // bsdName: no block device of that name
        notLocal,           // path: the path is not on the local endpoint
        getfsstatFailed,    // code: the mount table could not be read
        timedOut,           // path: the mount lookup did not answer in time
    };

    Kind kind = Kind::statfsFailed;
    std::string path;     // POSIX text of the path asked about
    std::string bsdName;  // deviceNotFound only
    std::int32_t code = 0;

    static TopologyError statfsFailed(std::string path, std::int32_t code) { return {Kind::statfsFailed, std::move(path), {}, code}; }
    static TopologyError getattrlistFailed(std::string path, std::int32_t code) {
        return {Kind::getattrlistFailed, std::move(path), {}, code};
    }
    static TopologyError deviceNotFound(std::string bsdName) { return {Kind::deviceNotFound, {}, std::move(bsdName), 0}; }
    static TopologyError notLocal(std::string path) { return {Kind::notLocal, std::move(path), {}, 0}; }
    static TopologyError getfsstatFailed(std::int32_t code) { return {Kind::getfsstatFailed, {}, {}, code}; }
    static TopologyError timedOut(std::string path) { return {Kind::timedOut, std::move(path), {}, 0}; }

    TopologyError() = default;
    TopologyError(Kind k, std::string p, std::string b, std::int32_t c)
        : kind(k), path(std::move(p)), bsdName(std::move(b)), code(c) {}

    // The carried errno; ENODEV for deviceNotFound, EINVAL for notLocal, ETIMEDOUT for timedOut.
    std::optional<std::int32_t> errnoValue() const override;
    std::string describe() const override;

    bool operator==(const TopologyError&) const = default;
};

}  // namespace zorvik::volumetopology
