#include "FileKitCore/Operations/FailureCause.h"

#include "FileKitCore/HashCombine.h"

namespace zorvik::filekitcore {

std::size_t ArchiveExtractFinding::hashValue() const {
    std::size_t seed = static_cast<std::size_t>(kind_);
    if (kind_ == Kind::refused && reason_) hashCombine(seed, static_cast<std::size_t>(*reason_));
    if (kind_ == Kind::folderRescued) hashField(seed, rescuedName_);
    return seed;
}

std::size_t FailureCause::hashValue() const {
    std::size_t seed = static_cast<std::size_t>(kind_);
    if (finding_) hashCombine(seed, finding_->hashValue());
    for (const auto& path : paths_) hashCombine(seed, std::hash<FSPath>{}(path));
    return seed;
}

}  // namespace zorvik::filekitcore
