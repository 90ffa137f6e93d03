#pragma once
// A backend that examines and clears entries in batches cheaper than one request each; the
// planner asks for it and otherwise goes entry by entry through the FileSystem calls.

#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::filekitcore {

class EntryBatches {
public:
    virtual ~EntryBatches() = default;
    // The named entries of one folder, each as stat would find it. None when the folder cannot
    // be read this way; an entry that cannot be examined has no item, and the caller asks stat
    // for it to learn why.
    virtual std::optional<std::vector<std::optional<FileItem>>> statEntries(const FSPath& folder,
                                                                            const std::vector<std::string>& names) = 0;
    // Removes the file at the path only while `stillWanted` accepts what is there now. True when
    // nothing the caller wants removed is left there (removed, gone already, or something else
    // stands there now).
    virtual bool removeFileIf(const FSPath& path, const std::function<bool(const FileItem&)>& stillWanted) = 0;
    // True when the folder's file system tells names apart by their bytes alone (no folding of
    // case or Unicode composition, in the folder itself either), so that a listing of the
    // folder says which names are free. False when that is not known.
    virtual bool namesAreExact(const FSPath& folder) {
        (void)folder;
        return false;
    }
};

// `EntryBatches::removeFileIf` on any file system: in one call where the backend has it, else by
// a stat, the check and the removal.
inline bool removeFileIf(FileSystem& fs, const FSPath& path, const std::function<bool(const FileItem&)>& stillWanted) {
    if (auto* batches = dynamic_cast<EntryBatches*>(&fs)) return batches->removeFileIf(path, stillWanted);
    auto occupant = fs.stat(path);
    if (!occupant) return occupant.error().errnoValue() == ENOENT;
    if (!stillWanted(*occupant)) return true;
    auto removed = fs.removeFile(path);
    return removed || removed.error().errnoValue() == ENOENT;
}

}  // namespace zorvik::filekitcore
