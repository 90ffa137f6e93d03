#include "AppShell/Connect/Window/FormText.h"

#include "Commands/Localization.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <unicode/uchar.h>

namespace zorvik::appshell::FormText {

namespace form_text_detail {

bool isWhitespaceOrBreak(char32_t c) {
    return c == '\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029 ||
           u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// The UTF-8 length of the code point.
std::size_t utf8Length(char32_t c) {
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < 0x10000) return 3;
    return 4;
}

}  // namespace form_text_detail

std::string trimmed(std::string_view text) {
    auto points = filekitcore::unicode::codePoints(text);
    if (!points) {
        // Not valid UTF-8: only ASCII white space can be told apart safely.
        std::size_t begin = 0, end = text.size();
        auto ascii = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        while (begin < end && ascii(text[begin])) ++begin;
        while (end > begin && ascii(text[end - 1])) --end;
        return std::string(text.substr(begin, end - begin));
    }
    std::size_t first = 0, last = points->size();
    while (first < last && form_text_detail::isWhitespaceOrBreak((*points)[first])) ++first;
    while (last > first && form_text_detail::isWhitespaceOrBreak((*points)[last - 1])) --last;
    std::size_t beginByte = 0;
    for (std::size_t i = 0; i < first; ++i) beginByte += form_text_detail::utf8Length((*points)[i]);
    std::size_t length = 0;
    for (std::size_t i = first; i < last; ++i) length += form_text_detail::utf8Length((*points)[i]);
    return std::string(text.substr(beginByte, length));
}

std::size_t characterCount(std::string_view text) { return filekitcore::unicode::graphemeClusters(text).size(); }

bool hasControl(std::string_view text) {
    if (auto points = filekitcore::unicode::codePoints(text)) {
        for (char32_t c : *points) {
            if (u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR) return true;
        }
        return false;
    }
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

std::string localized(const char* german, std::vector<std::string> arguments) {
    return commands::localized(commands::LocalizationValue(german, std::move(arguments)));
}

bool readPort(std::string_view text, int& port) {
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    port = value;
    return true;
}

}  // namespace zorvik::appshell::FormText
