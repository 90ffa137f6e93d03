#include "Preview/PreviewPlan.h"

#include <fmt/format.h>

namespace zorvik::preview {

std::string RemoteCopyFailure::describe() const {
    if (auto* space = std::get_if<NotEnoughSpace>(&value))
        return fmt::format("not enough space for the copy ({} needed, {} free)", space->needed, space->free);
    if (std::holds_alternative<FileIsChanging>(value)) return "the file is changing";
    return "the link cannot be resolved";
}

FolderInfo FolderInfo::withVolumeName(std::optional<std::string> name) const {
    FolderInfo copy = *this;
    copy.volumeName = std::move(name);
    return copy;
}

}  // namespace zorvik::preview
