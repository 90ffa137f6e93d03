#include "Commands/ContextMenuTarget.h"

#include "Commands/GermanFormat.h"
#include "FileKitCore/Text/EntryNameRules.h"


namespace zorvik::commands {

using filekitcore::EntryNameRules;
using filekitcore::FileItem;

std::string objectCountText(std::int64_t count) { return GermanFormat::objects(count); }

ContextMenuTarget ContextMenuTarget::resolve(const std::optional<FileItem>& clicked,
                                             const std::unordered_set<filekitcore::FileID>& marked,
                                             const std::vector<FileItem>& visible,
                                             const std::function<filekitcore::FileID(const FileItem&)>& keyOf) {
    auto key = [&](const FileItem& item) { return keyOf ? keyOf(item) : item.id; };
    if (!clicked || EntryNameRules::isInternalName(clicked->name)) return folder();
    if (marked.contains(key(*clicked))) {
        Items list;
        for (const auto& item : visible) {
            if (marked.contains(key(item)) && !EntryNameRules::isInternalName(item.name)) list.push_back(item);
        }
        if (!list.empty()) return items(std::move(list));
    }
    return items({*clicked});
}

const ContextMenuTarget::Items& ContextMenuTarget::entries() const {
    static const Items none;
    const auto* list = std::get_if<Items>(&value_);
    return list ? *list : none;
}

std::string ContextMenuTarget::headline() const {
    const auto& list = entries();
    if (list.empty()) return {};
    if (list.size() == 1) return list.front().name;
    return objectCountText(static_cast<std::int64_t>(list.size()));
}

}  // namespace zorvik::commands
