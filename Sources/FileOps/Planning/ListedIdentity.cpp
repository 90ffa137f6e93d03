#include "FileOps/Planning/ListedIdentity.h"

#include "FileKitCore/HashCombine.h"

namespace zorvik::fileops {

using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::VolumeIdentityPolicy;

ListedIdentity ListedIdentity::of(const FileItem& item) {
    return {item.id, item.logicalSize, item.modified, item.kind == FileKind::directory, item.born};
}

bool ListedIdentity::matches(const FileItem& item, VolumeIdentityPolicy policy) const {
    const bool itemIsDirectory = item.kind == FileKind::directory;
    if (itemIsDirectory != isDirectory) return false;
    const bool sameContent = item.logicalSize == size && item.modified == modified;
    const bool bothBorn = born.has_value() && item.born.has_value();
    switch (policy) {
        case VolumeIdentityPolicy::objectID:
            return item.id == id;
        case VolumeIdentityPolicy::objectIDAndBirth:
            // An empty file is often replaced by another empty one under a reused number;
            // size and time tell more than the identity then.
            if (!isDirectory && size == 0) return item.logicalSize == 0 && item.modified == modified;
            if (item.id != id) return false;
            if (bothBorn) return *item.born == *born;
            return isDirectory || sameContent;
        case VolumeIdentityPolicy::unchanged:
            break;
    }
    if (item.id != id) return false;
    if (!isDirectory) return sameContent;
    return !bothBorn || *item.born == *born;
}

}  // namespace zorvik::fileops

std::size_t std::hash<zorvik::fileops::ListedIdentity>::operator()(
    const zorvik::fileops::ListedIdentity& identity) const noexcept {
    using zorvik::filekitcore::hashField;
    std::size_t h = 0;
    hashField(h, identity.id);
    hashField(h, identity.size);
    hashField(h, identity.modified);
    hashField(h, identity.isDirectory);
    hashField(h, identity.born);
    return h;
}
