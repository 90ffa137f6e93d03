#include "NetShares/NetShareNames.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <unicode/uchar.h>

#include <cstring>

namespace zorvik::netshares {

namespace unicode = filekitcore::unicode;

namespace {

bool isUserinfoByte(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("-._~!$&'()*+,=", c) != nullptr && c != '\0';
}

std::string percentEncoded(std::string_view part) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : part) {
        if (isUserinfoByte(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

bool isSpaceSeparatorOrTab(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

std::string encodeUTF8(std::u32string_view points) {
    std::string out;
    for (const char32_t c : points) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Trims spaces and tabs; bytes that are not UTF-8 are trimmed of ASCII spaces and tabs only.
std::string trimmed(std::string_view text) {
    if (auto points = unicode::codePoints(text)) {
        std::u32string_view view(*points);
        while (!view.empty() && isSpaceSeparatorOrTab(view.front())) view.remove_prefix(1);
        while (!view.empty() && isSpaceSeparatorOrTab(view.back())) view.remove_suffix(1);
        return encodeUTF8(view);
    }
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

std::string withoutTrailingDots(std::string text) {
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

bool hasControlOrFormat(std::string_view text) {
    const auto points = unicode::codePoints(text);
    if (!points) return true;
    for (const char32_t c : *points) {
        const auto type = u_charType(static_cast<UChar32>(c));
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return true;
    }
    return false;
}

bool SMBAccountName::hasDomain(std::string_view name) {
    return name.find(';') != std::string_view::npos || name.find('\\') != std::string_view::npos;
}

std::string SMBAccountName::urlForm(std::string_view name) {
    std::string form(name);
    if (const auto slash = form.find('\\'); slash != std::string::npos) form[slash] = ';';
    return form;
}

std::optional<std::string> SMBAccountName::urlUserinfo(std::string_view name) {
    if (name.empty() || hasControlOrFormat(name)) return std::nullopt;
    const std::string form = urlForm(name);
    const auto semicolon = form.find(';');
    if (semicolon == std::string::npos) return percentEncoded(form);
    return percentEncoded(std::string_view(form).substr(0, semicolon)) + ";" +
           percentEncoded(std::string_view(form).substr(semicolon + 1));
}

std::string SMBAccountName::normalized(const std::optional<std::string>& name) {
    if (!name) return {};
    std::string text = trimmed(*name);
    if (const auto slash = text.find('\\'); slash != std::string::npos) text[slash] = ';';
    return unicode::lowercased(unicode::nfc(text));
}

bool SMBAccountName::same(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return normalized(a) == normalized(b);
}

std::string ServerAddress::normalized(std::string_view host) {
    std::string text = withoutTrailingDots(unicode::lowercased(host));
    for (const std::string_view suffix : {std::string_view("._smb._tcp.local"), std::string_view("._smb._tcp")}) {
        if (text.ends_with(suffix)) {
            text.resize(text.size() - suffix.size());
            break;
        }
    }
    return text;
}

bool ServerAddress::sameServer(const std::string& a, const std::string& b, const HostResolver& resolver) {
    const std::string left = normalized(a);
    if (!left.empty() && left == normalized(b)) return true;
    const auto first = resolver(a);
    if (first.empty()) return false;
    for (const auto& address : resolver(b)) {
        if (first.contains(address)) return true;
    }
    return false;
}

std::set<std::string> ServerAddress::systemResolver(const std::string& host) {
    std::string name = withoutTrailingDots(unicode::lowercased(host));
    if (name.ends_with("._smb._tcp.local")) name.replace(name.size() - 16, 16, ".local");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::set<std::string> addresses;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || !list) return addresses;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        char text[1025] = {};
        if (::getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) {
            addresses.insert(unicode::withReplacementCharacters(std::string_view(text, ::strnlen(text, sizeof text))));
        }
    }
    ::freeaddrinfo(list);
    return addresses;
}

}  // namespace zorvik::netshares
