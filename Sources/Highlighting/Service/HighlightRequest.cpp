#include "Highlighting/Service/HighlightRequest.h"

#include "Highlighting/Service/HighlightLimits.h"
#include "LumoraCore/Text/UTF8Scalars.h"

#include <utility>

namespace zorvik::highlighting {

namespace {

std::string wellFormed(std::string text) {
    if (lumoracore::text::isWellFormedUTF8(text)) return text;
    return lumoracore::text::repairedUTF8(text);
}

bool tooLarge(std::int64_t byteCount) { return byteCount > HighlightLimits::maxBytes; }

// The head of a text that is not kept: enough for its first line, as the line is capped in UTF-16
// units and no unit takes more than four bytes.
std::string_view headOf(std::string_view text) {
    return text.substr(0, static_cast<std::size_t>(4 * HighlightLimits::firstLineMaxUTF16 + 4));
}

}  // namespace

HighlightRequest::HighlightRequest(std::string text, std::int64_t byteCount, std::string fileName)
    : byteCount_(byteCount), fileName_(std::move(fileName)) {
    if (tooLarge(byteCount)) {
        firstLine_ = leadingLine(wellFormed(std::string(headOf(text))));
        return;
    }
    text_ = wellFormed(std::move(text));
    firstLine_ = leadingLine(text_);
}

HighlightRequest HighlightRequest::copying(std::string_view text, std::int64_t byteCount, std::string fileName) {
    return HighlightRequest(std::string(tooLarge(byteCount) ? headOf(text) : text), byteCount, std::move(fileName));
}

std::string HighlightRequest::leadingLine(std::string_view text) {
    std::int64_t units = 0;
    std::size_t end = 0;
    while (end < text.size()) {
        if (text[end] == '\n' || text[end] == '\r') break;
        const lumoracore::text::Scalar scalar = lumoracore::text::scalarAt(text, end);
        units += scalar.value < 0x10000 ? 1 : 2;
        if (units > HighlightLimits::firstLineMaxUTF16) break;
        end += scalar.bytes;
    }
    return std::string(text.substr(0, end));
}

}  // namespace zorvik::highlighting
