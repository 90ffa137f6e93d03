#pragma once
// Hard links to one file share their FileID. Where such twins meet in one listing or one result
// list, each twin is told apart by a key made of the shared id and something that differs between
// them (its name in a folder, its path in a result list). Entries whose ids do not collide are keyed
// by their own id, so an entry renamed on disk is still followed by its id.
//
// The key only tells rows apart (cursor, marks, rows, result lists). An entry keeps its real id:
// planning compares that id with the disk.

#include "FileKitCore/Paths/FileItem.h"

#include <string_view>

namespace zorvik::commands {

// The key of a row: the entry's id, or for a twin its twin identity.
using EntryKey = filekitcore::FileID;

// A path-hash identity derived from `shared` and `distinguishing`; stable across listings.
filekitcore::FileID twinIdentity(const filekitcore::FileID& shared, std::string_view distinguishing);

}  // namespace zorvik::commands
