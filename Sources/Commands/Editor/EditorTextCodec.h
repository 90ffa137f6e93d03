#pragma once
// Bytes of a file into editor text and back. Decides whether a file can be edited at all,
// detects its encoding and line endings, and promises that a text opened and saved unchanged
// gives back exactly the bytes it came from. Texts are UTF-8; line lengths count UTF-16 units.
// Pure functions, callable from any thread.

#include "Commands/Editor/EditorTextFormat.h"
#include "FileKitCore/AnyError.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::commands {

// Why a file cannot be opened in the editor.
struct EditorLoadRefusal final : filekitcore::ErrorOf<EditorLoadRefusal> {
    enum class Kind : std::uint8_t { tooLarge, lineTooLong, binary, invalidEncoding, unresponsive };
    Kind kind = Kind::binary;
    std::int64_t size = 0;  // tooLarge: the size found; lineTooLong: the longest line's length
    std::optional<EditorEncoding> encoding;  // invalidEncoding: the encoding the bytes claimed

    EditorLoadRefusal() = default;
    EditorLoadRefusal(Kind k, std::int64_t n = 0) : kind(k), size(n) {}
    static EditorLoadRefusal tooLarge(std::int64_t bytes) { return {Kind::tooLarge, bytes}; }
    static EditorLoadRefusal lineTooLong(std::int64_t length) { return {Kind::lineTooLong, length}; }
    static EditorLoadRefusal binary() { return {Kind::binary}; }
    static EditorLoadRefusal invalidEncoding(std::optional<EditorEncoding> found = std::nullopt) {
        EditorLoadRefusal refusal{Kind::invalidEncoding};
        refusal.encoding = found;
        return refusal;
    }
    static EditorLoadRefusal unresponsive() { return {Kind::unresponsive}; }

    std::string describe() const override;
    bool operator==(const EditorLoadRefusal&) const = default;
};

namespace EditorTextCodec {

inline constexpr std::int64_t sizeLimit = 20'000'000;
inline constexpr std::int64_t lineLimit = 1'000'000;
inline constexpr std::size_t classificationWindow = 4096;

struct Decoded {
    std::string text;
    EditorTextFormat format;
    bool operator==(const Decoded&) const = default;
};

struct LineScan {
    LineEnding ending = LineEnding::lf;
    bool isMixed = false;
    std::int64_t longestLine = 0;
    bool operator==(const LineScan&) const = default;
};

std::expected<Decoded, EditorLoadRefusal> decode(std::span<const std::uint8_t> data);
// The format decode() would give, or none when it would refuse.
std::optional<EditorTextFormat> format(std::span<const std::uint8_t> data);
// The text in the format's encoding, byte order mark included; line endings stay as they are.
std::vector<std::uint8_t> encode(std::string_view text, const EditorTextFormat& format);
// Every LF, CR LF and lone CR replaced by `ending`.
std::string normalize(std::string_view text, LineEnding ending);
LineScan scanLines(std::string_view text);

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogate code points, nothing
// above U+10FFFF, no truncated sequence.
bool isValidUTF8(std::span<const std::uint8_t> bytes);
// The bytes as UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string lossyUTF8(std::span<const std::uint8_t> bytes);

}  // namespace EditorTextCodec

}  // namespace zorvik::commands
