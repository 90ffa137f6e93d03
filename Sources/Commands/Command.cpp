#include "Commands/Command.h"

namespace zorvik::commands {

using filekitcore::FileItem;
using filekitcore::FSPath;

std::vector<FileItem> CommandContext::selection(const PaneState& source,
                                                const std::optional<std::vector<FileItem>>& explicitItems,
                                                bool marksInFlight) {
    if (source.listing.isFailed()) return {};
    if (explicitItems) return *explicitItems;
    if (marksInFlight) return {};
    return source.effectiveSelection();
}

std::optional<FileItem> CommandContext::singleTarget() const {
    if (explicitTarget) {
        if (explicitTarget->size() == 1) return explicitTarget->front();
        return std::nullopt;
    }
    return source.cursorItem();
}

std::vector<FSPath> CommandContext::sourcePaths() const {
    std::vector<FSPath> paths;
    paths.reserve(effectiveSelection.size());
    for (const auto& item : effectiveSelection) paths.push_back(source.path(item));
    return paths;
}

bool CommandContext::sourcesAreLocal() const {
    if (effectiveSelection.empty()) return true;
    if (!source.results) return source.location.path.appending(effectiveSelection.front().name).isLocal();
    for (const auto& item : effectiveSelection)
        if (!source.path(item).isLocal()) return false;
    return true;
}

std::vector<FSPath> CommandContext::targetPaths() const {
    if (target.listing.isFailed()) return {};
    std::vector<FSPath> paths;
    for (const auto& item : target.effectiveSelection()) paths.push_back(target.path(item));
    return paths;
}

std::unordered_map<FSPath, fileops::ListedIdentity> CommandContext::listedIdentities() const {
    return listedIdentities(sourcePaths());
}

std::unordered_map<FSPath, fileops::ListedIdentity> CommandContext::listedIdentities(
    const std::vector<FSPath>& paths) const {
    std::unordered_map<FSPath, fileops::ListedIdentity> identities;
    identities.reserve(paths.size());
    for (std::size_t i = 0; i < effectiveSelection.size() && i < paths.size(); ++i) {
        const auto& item = effectiveSelection[i];
        // A result list keys its entries apart; planning compares the entry's real identity.
        auto identity = fileops::ListedIdentity::of(item);
        identity.id = source.listedID(item);
        identities.insert_or_assign(paths[i], identity);
    }
    return identities;
}

}  // namespace zorvik::commands
