#include "AppShell/UITestHost/FenceRule.h"

#include <array>

namespace zorvik::appshell {

using filekitcore::FSPath;

namespace fencerule_detail {

constexpr std::array<std::string_view, 11> methodNames{
    "createExclusive", "copyContents",    "writeContents", "adoptMetadata", "commit",     "removeFile",
    "makeDirectory",   "removeDirectory", "trashItem",     "relocate",      "keymapTrash",
};

}  // namespace fencerule_detail


bool FenceRule::isWellFormed(const FSPath& path) {
    if (!path.isAbsolute() || path.components().empty()) return false;
    for (const auto& component : path.components()) {
        if (component.empty() || component == "." || component == "..") return false;
        if (component.find('/') != std::string::npos || component.find('\0') != std::string::npos) return false;
    }
    return true;
}

bool FenceRule::admits(const FSPath& path, const FSPath& root, const std::optional<FSPath>& resolvedParent) {
    if (!isWellFormed(path)) return false;
    if (!path.parent()) return false;
    if (!isWellFormed(root)) return false;
    if (root.components().size() >= path.components().size()) return false;
    if (!path.isDescendant(root, true)) return false;
    if (!resolvedParent || !isWellFormed(*resolvedParent)) return false;
    return resolvedParent->isDescendant(root, true);
}

std::string_view fenceMethodName(FenceMethod method) { return fencerule_detail::methodNames[static_cast<std::size_t>(method)]; }

std::optional<FenceMethod> fenceMethodNamed(std::string_view name) {
    for (std::size_t i = 0; i < fencerule_detail::methodNames.size(); ++i) {
        if (fencerule_detail::methodNames[i] == name) return static_cast<FenceMethod>(i);
    }
    return std::nullopt;
}

std::string FenceViolation::reportLine() const {
    std::string line(reportPrefix);
    line += fenceMethodName(method);
    line += ' ';
    line += path.posix();  // no endpoint in the text
    return line;
}

}  // namespace zorvik::appshell
