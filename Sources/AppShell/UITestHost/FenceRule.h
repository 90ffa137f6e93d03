#pragma once
// The path rules of the UI-test host mode, the names of the writes it guards and the report of a
// refused write. The write fence and the key map's trash guard judge paths by these same rules.

#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::appshell {

struct FenceRule {
    // Absolute, at least one component, none empty, "." or "..", none holding "/" or NUL. The
    // endpoint is not looked at.
    static bool isWellFormed(const filekitcore::FSPath& path);
    // Both the path as written and its resolved parent lie within `root` (the root itself never
    // counts): the path is well-formed, has a parent and lies strictly below the well-formed root;
    // the resolved parent is present, well-formed and lies at or below the root. The last
    // component is never resolved.
    static bool admits(const filekitcore::FSPath& path, const filekitcore::FSPath& root,
                       const std::optional<filekitcore::FSPath>& resolvedParent);
};

// The guarded writes; each one's text is its own name.
enum class FenceMethod : std::uint8_t {
    createExclusive,
    copyContents,
    writeContents,
    adoptMetadata,
    commit,
    removeFile,
    makeDirectory,
    removeDirectory,
    trashItem,
    relocate,
    keymapTrash,
};

std::string_view fenceMethodName(FenceMethod method);
// The method of a name; none for an unknown text.
std::optional<FenceMethod> fenceMethodNamed(std::string_view name);

// One refused write.
struct FenceViolation {
    FenceMethod method = FenceMethod::createExclusive;
    filekitcore::FSPath path;

    static constexpr std::string_view reportPrefix = "Zorvik UITest: Schreibriegel verletzt: ";

    // The prefix, the method's name, one blank and the path ("/" and the components joined by
    // "/"; the endpoint is left out, so a path on a server reads like a local one).
    std::string reportLine() const;
    bool operator==(const FenceViolation&) const = default;
};

}  // namespace zorvik::appshell
