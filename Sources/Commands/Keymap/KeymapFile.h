#pragma once
// The content of the key map file `keymap.json` as read:
//   {"version": 1, "bindings": {"<chord text>": "<command identifier>", ...}}
// It lists only the bindings that differ from the base map it is laid over.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zorvik::filekitcore {
struct DecodingError;
}

namespace zorvik::commands {

class KeyChord;

struct KeymapFile {
    std::int64_t version = 1;
    // Chord text as written → command identifier as written; ordered by the bytes of the
    // chord text, which is the code-point order of the texts.
    std::map<std::string, std::string> bindings;

    // Both members required: "version" an integer, "bindings" an object of strings.
    // Other members are ignored; the bytes may begin with a UTF-8 byte order mark.
    static std::expected<KeymapFile, filekitcore::DecodingError> decode(std::string_view bytes);
    // Text, not json, also where the json header makes strings convert to both.
    static std::expected<KeymapFile, filekitcore::DecodingError> decode(const char* bytes);
    static std::expected<KeymapFile, filekitcore::DecodingError> decode(const std::string& bytes);
    static std::expected<KeymapFile, filekitcore::DecodingError> decode(const nlohmann::json& json);
    // The file as JSON text: sorted keys, slashes unescaped, indented, ending in a line feed.
    std::string encoded() const;

    // The chords that more than one member name spells, each with those names sorted.
    // Names that are not chords are left out.
    std::unordered_map<KeyChord, std::vector<std::string>> ambiguousChords() const;

    // The member names that the "bindings" object repeats in the raw text (a JSON decoder
    // keeps only one of them), each with its string values in document order. Text the
    // scanner does not accept gives an empty result.
    static std::map<std::string, std::vector<std::string>> duplicateBindingKeys(std::string_view bytes);

    bool operator==(const KeymapFile&) const = default;
};

}  // namespace zorvik::commands
