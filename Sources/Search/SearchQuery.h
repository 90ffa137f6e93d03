#pragma once
// What a file search is asked for. So far: the folders under which cloud storage keeps its
// files, which the search and the folder comparison do not enter.

#include "FileKitCore/Paths/FSPath.h"

#include <vector>

namespace zorvik::search {

struct SearchQuery {
    SearchQuery() = delete;

    // "<home>/Library/Mobile Documents" and "<home>/Library/CloudStorage", local and absolute,
    // built once; the home is the user's passwd entry, else $HOME. Such folders do not exist on
    // Linux desktops, so they cost nothing there.
    static const std::vector<filekitcore::FSPath>& defaultCloudRoots();
};

}  // namespace zorvik::search
