#pragma once
// Paths and an identity that the journal and undo-step tests share.

#include "FileKitCore/Paths/EntryIdentity.h"
#include "FileKitCore/Paths/FSPath.h"

namespace zorvik::filekitcore::samples {

inline const FSPath a = FSPath::local("/v/a"), b = FSPath::local("/v/b"), bak = FSPath::local("/v/.zorv-bak");
inline const EntryIdentity ident{FileID::inode(1, 7), 10, {100, 0}, std::nullopt};

}  // namespace zorvik::filekitcore::samples
