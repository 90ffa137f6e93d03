#pragma once
// How planning tests a name in the target: by creating it (local targets, where an exclusive
// creation reserves the name) or by looking it up only.

#include "FileKitCore/AnyError.h"

#include <cstdint>
#include <expected>

namespace zorvik::filekitcore {
class FSPath;
class FileSystem;
}  // namespace zorvik::filekitcore

namespace zorvik::fileops {

enum class ProbeMode : std::uint8_t {
    reserveByCreate,  // exclusive creation of an empty entry at the target path
    lookUpOnly,       // reading the entry's attributes only
};

// What a look-up found at a path.
struct LookUpOutcome {
    enum class Kind : std::uint8_t { absent, present, denied };
    Kind kind = Kind::absent;
    std::int32_t errnoValue = 0;  // denied only: EPERM or EACCES

    static LookUpOutcome absent() { return {Kind::absent, 0}; }
    static LookUpOutcome present() { return {Kind::present, 0}; }
    static LookUpOutcome denied(std::int32_t err) { return {Kind::denied, err}; }

    bool operator==(const LookUpOutcome&) const = default;
};

// Reads the entry's attributes: present when that works, absent on ENOENT, denied on EPERM or
// EACCES; every other failure is passed on unchanged.
std::expected<LookUpOutcome, filekitcore::AnyError> lookUp(const filekitcore::FSPath& path,
                                                           filekitcore::FileSystem& fs);

}  // namespace zorvik::fileops
