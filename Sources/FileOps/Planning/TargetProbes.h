#pragma once
// Probing names in the target while a transfer is planned. On the local machine a probe creates
// an empty placeholder under the exact target name, which holds the name for the rest of the
// pass; elsewhere it only looks the name up. An occupied name is classified by comparing the two
// entries. At the end of every pass the placeholders are removed again, each only while it is
// still the empty file the pass made.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Operations/Conflict.h"

#include <cstdint>
#include <expected>

#include <optional>

namespace zorvik::filekitcore {
class FSPath;
class FileSystem;
struct EntryIdentity;
}

namespace zorvik::fileops {
struct WalkedEntry;
}

namespace zorvik::fileops::Planner {

struct Context;
struct Accumulator;

struct ProbeOutcome {
    enum class Kind : std::uint8_t { free, taken, denied };
    Kind kind = Kind::free;
    std::int32_t errnoValue = 0;  // denied only: EPERM or EACCES

    static ProbeOutcome free() { return {Kind::free, 0}; }
    static ProbeOutcome taken() { return {Kind::taken, 0}; }
    static ProbeOutcome denied(std::int32_t err) { return {Kind::denied, err}; }
    bool operator==(const ProbeOutcome&) const = default;
};

// Probes the target path for the row of `holder`. free: nothing was there and the path is now
// held (and, when reserving by creation, occupied by a placeholder); taken: an entry exists or
// a row of this pass holds the path; denied: EPERM or EACCES. Other failures are passed on.
std::expected<ProbeOutcome, filekitcore::AnyError> probe(const filekitcore::FSPath& path,
                                                         const filekitcore::FSPath& holder, const Context& context,
                                                         Accumulator& accumulator);

// The conflict of the source entry with what occupies `target`; fails only when cancelled.
std::expected<filekitcore::Conflict, filekitcore::AnyError> collision(const WalkedEntry& entry,
                                                                      const filekitcore::FSPath& target,
                                                                      const Context& context);

// Removes this pass's placeholders that are still its own (in path text order) and drops every
// hold. Runs even when the pass was stopped. Placeholders that could not be removed are logged
// and listed in the accumulator's unreleasedProbes.
void releaseProbes(const Context& context, Accumulator& accumulator);

// Removes the placeholder at the path while it is still the empty regular file with the
// identity it was created with; an entry someone else put there meanwhile is left alone. True
// when nothing of ours is left at the path.
bool removePlaceholder(const filekitcore::FSPath& path, const std::optional<filekitcore::EntryIdentity>& identity,
                       filekitcore::FileSystem& fs);

}  // namespace zorvik::fileops::Planner
