#pragma once
// What a view asks the highlighter for: its whole text, the document's size as the view measures
// it, and the file name that chooses the grammar (with the text's first line, for grammars chosen
// by their first line). Immutable once made.

#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik::highlighting {

class HighlightRequest {
public:
    // Bytes of `text` that are not well-formed UTF-8 become U+FFFD, one per byte, so that offsets
    // in UTF-16 units count exactly what a view shows for the same bytes.
    // Above HighlightLimits::maxBytes the request keeps no text: it is answered `tooLarge` alone.
    HighlightRequest(std::string text, std::int64_t byteCount, std::string fileName);
    // The same request for a text the caller keeps: one above the limit copies none of it.
    static HighlightRequest copying(std::string_view text, std::int64_t byteCount, std::string fileName);

    // Empty when the request is above the size limit.
    const std::string& text() const { return text_; }
    // Compared only with the size limit; the editor passes the UTF-8 length of its text.
    std::int64_t byteCount() const { return byteCount_; }
    // The last component of the document's path.
    const std::string& fileName() const { return fileName_; }
    // The text up to its first LF or CR, cut to at most firstLineMaxUTF16 UTF-16 units without
    // splitting a character.
    const std::string& firstLine() const { return firstLine_; }

    // The first line of a well-formed UTF-8 text, as firstLine() gives it.
    static std::string leadingLine(std::string_view text);

private:
    std::string text_;
    std::int64_t byteCount_;
    std::string fileName_;
    std::string firstLine_;
};

}  // namespace zorvik::highlighting
