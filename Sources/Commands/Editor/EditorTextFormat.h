#pragma once
// How an opened text is written back: its encoding, its most frequent line ending, and whether
// the file mixes line endings. Travels with every text the editor opens.

#include <cstdint>

namespace zorvik::commands {

enum class EditorEncoding : std::uint8_t { utf8, utf8BOM, utf16LE, utf16BE };

enum class LineEnding : std::uint8_t { lf, crlf, cr };

struct EditorTextFormat {
    EditorEncoding encoding = EditorEncoding::utf8;
    LineEnding dominantEnding = LineEnding::lf;
    bool isMixed = false;

    bool operator==(const EditorTextFormat&) const = default;
};

}  // namespace zorvik::commands
