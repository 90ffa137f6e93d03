#include "RemoteFS/Transport/SSHInvocation.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace zorvik::remotefs {

namespace {

constexpr std::string_view shellCharacters = "$(){}`|&<>'\";\\";

// True when the text is valid UTF-8, does not begin with "-", and no scalar is white space, a
// control or format character, or one of `forbidden`.
bool isSafeArgument(std::string_view text, std::size_t maxBytes, std::string_view forbidden) {
    if (text.empty() || text.size() > maxBytes || text.front() == '-') return false;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
        if (c < 0x80 && (shellCharacters.find(static_cast<char>(c)) != std::string_view::npos ||
                         forbidden.find(static_cast<char>(c)) != std::string_view::npos))
            return false;
        if (u_isUWhiteSpace(c)) return false;
        const auto type = u_charType(c);
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return false;
    }
    return true;
}

}  // namespace

bool SSHInvocation::isValidHost(std::string_view host) { return isSafeArgument(host, 253, ",/@"); }

bool SSHInvocation::isValidUser(std::string_view user) { return isSafeArgument(user, 256, "@:"); }

}  // namespace zorvik::remotefs
