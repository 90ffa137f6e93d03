#pragma once
// The file operations of the view-copy cache. None follows a final symbolic link. Deleting goes
// through folder descriptors only: every step below the folder it starts from is opened without
// following a link, so a folder swapped for a link while a tree is removed redirects nothing.

#include "Commands/RemoteView/RemoteViewCache.h"
#include "Commands/RemoteView/ViewCopyValues.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::commands::ViewCacheFiles {

template <class T>
using Result = RemoteViewCache::Result<T>;

inline constexpr const char* originAttribute = "user.xdg.origin.url";

// A POSIX error of the errno (EIO for 0).
std::unexpected<filekitcore::AnyError> posix(int err);

// The copy's file name: the path's last component when a folder can hold it (EINVAL otherwise).
Result<std::string> copyName(const filekitcore::FSPath& path);
std::optional<std::int64_t> regularFileSize(const std::string& path);
// The names in the folder; empty when it cannot be listed.
std::vector<std::string> children(const std::string& folder);
std::vector<std::string> childrenAt(int folderFD);
bool carriesExpectedQuarantine(const std::string& path, const QuarantineMode& mode);
// A real folder at the path (made with `mode` when missing); ENOTDIR for anything else.
// With `mustBeOurs` the folder must also belong to the user (EACCES otherwise).
Result<void> ensureDirectory(const std::string& path, unsigned mode = 0755, bool mustBeOurs = false);
// Sets the origin mark; a volume without user attributes is no failure.
Result<void> markQuarantined(const std::string& path, const std::string& url);
Result<void> setMode(const std::string& path, unsigned mode);
// The identity of a regular file, links not followed; none for anything else.
std::optional<LocalStamp> stampOf(const std::string& path);
// Makes the folder read-only (0555) and answers the copy file's stamp (ENOENT unless regular).
Result<LocalStamp> seal(const std::string& file, const std::string& folder);
// The sizes of the regular files directly in the folder.
std::int64_t fileBytes(const std::string& folder);

// A folder two levels below a root with the sizes of the regular files directly in it.
struct FolderBytes {
    std::string path;
    std::int64_t bytes = 0;
};
// Every folder inside the root's folders (the entry `skipping` of the root left out), in listing
// order, each with its bytes as fileBytes counts them; an unreadable folder lists nothing and a
// copy folder that cannot be opened counts 0. Links are never followed.
std::vector<FolderBytes> copyFolderBytes(const std::string& root, std::string_view skipping);
// statvfs: available blocks times the fragment size.
std::optional<std::int64_t> systemFreeSpace(const std::string& path);
// Removes the entry `name` of the folder and everything in it through descriptors; true when
// nothing is left. A symbolic link is left alone (false), also inside the tree.
bool removeTreeAt(int folderFD, const std::string& name);
// The same for a path: its parent is opened and the last component removed from there.
bool removeTree(const std::string& path);

}  // namespace zorvik::commands::ViewCacheFiles
