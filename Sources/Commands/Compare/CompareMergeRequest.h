#pragma once
// The hand-off of a merge from a comparison's detail to the window: the merged text and the file
// of the side that receives it, as the comparison read it.

#include "Commands/CompareSide.h"
#include "Commands/Compare/SyncPreview.h"
#include "Commands/Editor/EditorTextFormat.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zorvik::commands {

struct CompareMergeRequest {
    CompareRowID rowID;
    CompareSide target = CompareSide::left;  // the side whose file receives the text
    filekitcore::FSPath path;                // that file
    filekitcore::FileItem item;              // that file as the comparison saw it
    std::vector<std::uint8_t> bytes;         // its contents as the comparison read them
    std::string text;                        // the merged text
    EditorTextFormat format;
};

}  // namespace zorvik::commands
