#include "FileOps/Planning/EntryExpectation.h"

#include "FileKitCore/HashCombine.h"

namespace zorvik::fileops {

using filekitcore::FileItem;

FileFingerprint FileFingerprint::of(const FileItem& item) {
    std::optional<filekitcore::FileID> id;
    if (item.id.asInode()) id = item.id;
    return {item.kind, item.logicalSize, item.modified, id};
}

bool FileFingerprint::matches(const FileItem& item) const {
    if (item.kind != kind || item.logicalSize != logicalSize || item.modified != modified) return false;
    return !fileID || item.id == *fileID;
}

}  // namespace zorvik::fileops

std::size_t std::hash<zorvik::fileops::FileFingerprint>::operator()(
    const zorvik::fileops::FileFingerprint& f) const noexcept {
    using zorvik::filekitcore::hashField;
    std::size_t h = 0;
    hashField(h, static_cast<int>(f.kind));
    hashField(h, f.logicalSize);
    hashField(h, f.modified);
    hashField(h, f.fileID);
    return h;
}

std::size_t std::hash<zorvik::fileops::FolderStamp>::operator()(const zorvik::fileops::FolderStamp& s) const noexcept {
    std::size_t h = 0;
    using zorvik::filekitcore::hashField;
    hashField(h, s.path);
    hashField(h, s.fileID);
    return h;
}

std::size_t std::hash<zorvik::fileops::EntryExpectation>::operator()(
    const zorvik::fileops::EntryExpectation& e) const noexcept {
    using zorvik::filekitcore::hashField;
    std::size_t h = 0;
    hashField(h, e.source);
    hashField(h, e.target);
    for (const auto& stamp : e.targetFolders) hashField(h, stamp);
    return h;
}
