#pragma once
// How an opened text is written back: its encoding, its most frequent line ending, and whether
// the file mixes line endings. Travels with every text the editor opens.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <string_view>

namespace zorvik::filekitcore {
struct DecodingError;
}

namespace zorvik::commands {

enum class EditorEncoding : std::uint8_t { utf8, utf8BOM, utf16LE, utf16BE };

enum class LineEnding : std::uint8_t { lf, crlf, cr };

// The ending itself: "\n", "\r\n" or "\r".
std::string_view lineEndingText(LineEnding ending);

struct EditorTextFormat {
    EditorEncoding encoding = EditorEncoding::utf8;
    LineEnding dominantEnding = LineEnding::lf;
    bool isMixed = false;

    // {"encoding": {"<case>": {}}, "dominantEnding": "<the ending>", "isMixed": bool}
    nlohmann::json encode() const;
    static std::expected<EditorTextFormat, filekitcore::DecodingError> decode(const nlohmann::json& json);

    bool operator==(const EditorTextFormat&) const = default;
};

nlohmann::json encodeEncoding(EditorEncoding encoding);
std::expected<EditorEncoding, filekitcore::DecodingError> decodeEncoding(const nlohmann::json& json);
nlohmann::json encodeLineEnding(LineEnding ending);
std::expected<LineEnding, filekitcore::DecodingError> decodeLineEnding(const nlohmann::json& json);

}  // namespace zorvik::commands
