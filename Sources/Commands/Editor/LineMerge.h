#pragma once
// Composes a merged text from two versions of a file, their line differences and the side that
// each difference takes. Pure functions, callable from any thread.

#include "Commands/CompareSide.h"
#include "Commands/Editor/EditorTextFormat.h"
#include "FileKitCore/Text/LineDiff.h"

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::commands {

enum class LineMergeRefusal : std::uint8_t { differentEncoding };

namespace LineMerge {

// Two versions can be merged when they have the same encoding (a byte order mark counts as part
// of it); line endings do not matter.
std::expected<void, LineMergeRefusal> canMerge(const EditorTextFormat& a, const EditorTextFormat& b);

// The `base` side's text outside the hunks and in every hunk without a choice; `choices` maps a
// hunk's position in `hunks` to the side whose lines it takes. Hunks that do not fit the two
// texts (out of order, outside them, or with unequal stretches between them) give the base
// text unchanged.
std::string compose(std::string_view left, std::string_view right, const std::vector<filekitcore::DiffHunk>& hunks,
                    const std::map<std::size_t, CompareSide>& choices, CompareSide base);

}  // namespace LineMerge

}  // namespace zorvik::commands
