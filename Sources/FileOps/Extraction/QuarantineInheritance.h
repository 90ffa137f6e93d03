#pragma once
// Files produced from a downloaded archive carry the archive's origin mark: the extended attribute
// "user.xdg.origin.url", copied as opaque bytes, never parsed. This is the one place that reads
// the value from an archive file and sets it on a file. Links are examined and marked themselves,
// never followed. A volume without user attributes has no value and drops one that is set.

#include "FileKitCore/AnyError.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
class FSPath;
}

namespace zorvik::fileops {

// The attribute's bytes exactly as stored (possibly empty); none: the file carries no value.
using QuarantineValue = std::vector<std::uint8_t>;

namespace QuarantineInheritance {

inline constexpr const char* attributeName = "user.xdg.origin.url";

// Whether a failure to read or set the attribute means that the volume keeps no such attributes.
bool meansNoAttributes(int err);

// Fails with a PosixError for anything but a missing attribute or a volume without attributes.
std::expected<std::optional<QuarantineValue>, filekitcore::AnyError> value(const std::string& path);
// The same for an open file.
std::expected<std::optional<QuarantineValue>, filekitcore::AnyError> valueOf(int fd);
// Only local paths are read; any other endpoint has no value.
std::expected<std::optional<QuarantineValue>, filekitcore::AnyError> value(const filekitcore::FSPath& path);

// Sets the value (an empty one too) on the entry at the path; an absent value does nothing.
// A volume without user attributes drops it without failing; other failures are a PosixError.
std::expected<void, filekitcore::AnyError> apply(const std::optional<QuarantineValue>& value,
                                                 const std::string& path);

// Sets the value on an open file; 0 or the errno. A volume without user attributes answers 0.
int setOn(int fd, const QuarantineValue& value);

}  // namespace QuarantineInheritance

}  // namespace zorvik::fileops
