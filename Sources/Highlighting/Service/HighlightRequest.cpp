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

}  // namespace

HighlightRequest::HighlightRequest(std::string text, std::int64_t byteCount, std::string fileName)
    : text_(wellFormed(std::move(text))),
      byteCount_(byteCount),
      fileName_(std::move(fileName)),
      firstLine_(leadingLine(text_)) {}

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
