#pragma once
// Reads a file as text for the preview: up to a byte limit, decoded by an interpretation, with
// every line cut at the preview's line limit. Stateless and blocking: call it on a worker; it
// stops with the thread's TaskContext and then returns nothing partial.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Text/TextDecoding.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zorvik::filekitcore {
class FileSystem;
class FSPath;
}  // namespace zorvik::filekitcore

namespace zorvik::preview {

// Decode by the planner's verdict, or as ISO Latin-1.
struct TextInterpretation {
    struct Latin1 {
        bool operator==(const Latin1&) const = default;
    };
    std::variant<filekitcore::TextEncodingVerdict, Latin1> value;

    static TextInterpretation verdict(filekitcore::TextEncodingVerdict v) { return {v}; }
    static TextInterpretation latin1() { return {Latin1{}}; }
    bool operator==(const TextInterpretation&) const = default;
};

struct LoadedText {
    std::string text;
    // The file bytes the text was decoded from.
    std::int64_t byteCount = 0;
    // The file has more bytes than were decoded (always false for a head).
    bool truncated = false;
    std::int64_t lineCount = 0;
    bool usedLatin1 = false;
    // Lines shortened at the line limit.
    std::int64_t cutLineCount = 0;
    bool operator==(const LoadedText&) const = default;
};

// The bytes cannot be decoded under the verdict.
struct TextLoaderError final : filekitcore::ErrorOf<TextLoaderError> {
    enum class Code { notText };
    Code code = Code::notText;
    std::string describe() const override { return "not text"; }
    bool operator==(const TextLoaderError&) const = default;
};

// A text with every line longer than `limitBytes` cut on a character boundary and ended by "…".
struct LimitedLines {
    std::string text;
    std::int64_t lineCount = 0;
    std::int64_t cutLineCount = 0;
};
LimitedLines limitLines(std::string text, std::int64_t limitBytes);

// ISO Latin-1 bytes as UTF-8.
std::string latin1ToUTF8(std::string_view bytes);

class TextLoader {
public:
    // Fails with the file system's read error, CancellationError or TextLoaderError.
    static std::expected<LoadedText, filekitcore::AnyError> load(const filekitcore::FSPath& path,
                                                                 filekitcore::FileSystem& fs,
                                                                 const TextInterpretation& as, std::int64_t maxBytes,
                                                                 std::optional<std::int64_t> reportedSize);
    // A head of a large UTF-8 file that ends before a line feed; none when the file fits the
    // limit, has no line feed in the head, is no valid UTF-8 there, or is not read as UTF-8.
    static std::expected<std::optional<LoadedText>, filekitcore::AnyError> loadHead(const filekitcore::FSPath& path,
                                                                                    filekitcore::FileSystem& fs,
                                                                                    const TextInterpretation& as,
                                                                                    std::int64_t maxBytes);
};

}  // namespace zorvik::preview
