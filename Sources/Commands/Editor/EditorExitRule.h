#pragma once
// Whether leaving the editor by some way must ask the user first.

#include <cstdint>

namespace zorvik::commands {

enum class EditorExitWay : std::uint8_t;

struct EditorExitRule {
    // Every way asks while the text is unsaved, and none asks otherwise.
    static constexpr bool needsPrompt(EditorExitWay, bool isDirty) { return isDirty; }
};

}  // namespace zorvik::commands
