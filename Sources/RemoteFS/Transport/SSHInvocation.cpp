#include "RemoteFS/Transport/SSHInvocation.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <unicode/uchar.h>

namespace zorvik::remotefs {

namespace {

constexpr std::u32string_view shellCharacters = U"$(){}`|&<>'\";\\";

// True when the text is valid UTF-8, does not begin with "-", and no code point is white space,
// a control or format character, a shell character or one of `forbidden`.
bool isSafeArgument(std::string_view text, std::size_t maxBytes, std::u32string_view forbidden) {
    if (text.empty() || text.size() > maxBytes || text.front() == '-') return false;
    const auto codePoints = filekitcore::unicode::codePoints(text);
    if (!codePoints) return false;
    for (char32_t c : *codePoints) {
        if (shellCharacters.find(c) != std::u32string_view::npos || forbidden.find(c) != std::u32string_view::npos)
            return false;
        const auto scalar = static_cast<UChar32>(c);
        const auto type = u_charType(scalar);
        if (u_isUWhiteSpace(scalar) || type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return false;
    }
    return true;
}

}  // namespace

bool SSHInvocation::isValidHost(std::string_view host) { return isSafeArgument(host, 253, U",/@"); }

bool SSHInvocation::isValidUser(std::string_view user) { return isSafeArgument(user, 256, U"@:"); }

}  // namespace zorvik::remotefs
