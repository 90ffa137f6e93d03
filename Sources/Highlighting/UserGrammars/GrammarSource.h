#pragma once
// What a scan of the user grammar folder needs of a file system: listing a folder, the item at a
// path (links not followed) and the bytes of a file. Calls block; call them on a worker thread.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Block.h"
#include "FileKitCore/Concurrency/Stream.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"

#include <expected>
#include <vector>

namespace zorvik::highlighting {

class GrammarSource {
public:
    virtual ~GrammarSource() = default;
    // Every entry of the folder.
    virtual std::expected<std::vector<filekitcore::FileItem>, filekitcore::AnyError> list(const filekitcore::FSPath& folder) = 0;
    virtual std::expected<filekitcore::FileItem, filekitcore::AnyError> stat(const filekitcore::FSPath& path) = 0;
    virtual filekitcore::Stream<filekitcore::Block> readContents(const filekitcore::FSPath& file) = 0;
};

}  // namespace zorvik::highlighting
