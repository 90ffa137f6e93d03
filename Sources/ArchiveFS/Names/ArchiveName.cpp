#include "ArchiveFS/Names/ArchiveName.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <array>

namespace zorvik::archivefs {

namespace unicode = filekitcore::unicode;

namespace {

// The upper half of IBM code page 437 (0x80 to 0xFF).
constexpr std::array<char16_t, 128> cp437Upper{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

std::optional<std::string> fromUTF16LE(std::string_view bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto lo = static_cast<unsigned char>(bytes[2 * i]);
        const auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] = static_cast<char16_t>(hi << 8 | lo);
    }
    return unicode::fromUTF16(units);
}

std::string textOrCP437(std::string_view bytes) {
    if (unicode::isValidUTF8(bytes)) return std::string(bytes);
    return ArchiveName::cp437(bytes);
}

bool isASCIILetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

const char* unsafeNameReasonText(UnsafeNameReason reason) {
    switch (reason) {
    case UnsafeNameReason::empty: return "empty";
    case UnsafeNameReason::absolute: return "absolute";
    case UnsafeNameReason::parentComponent: return "parentComponent";
    case UnsafeNameReason::nul: return "nul";
    case UnsafeNameReason::componentTooLong: return "componentTooLong";
    case UnsafeNameReason::pathTooLong: return "pathTooLong";
    case UnsafeNameReason::undecodable: return "undecodable";
    }
    return "?";
}

std::string ArchiveName::cp437(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) out.push_back(c);
        else filekitcore::unicode::appendUTF8(out, cp437Upper[b - 0x80]);
    }
    return out;
}

bool ArchiveName::isAbsolute(std::string_view text, bool windowsRules) {
    if (text.empty()) return false;
    if (text[0] == '/') return true;
    if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\') return true;
    if (windowsRules && text[0] == '\\') return true;
    return text.size() >= 3 && isASCIILetter(text[0]) && text[1] == ':' && (text[2] == '/' || text[2] == '\\');
}

ArchiveName ArchiveName::decode(std::string_view raw, bool /*utf8Flag*/,
                                const std::optional<std::string>& unicodePathField, bool windowsHost,
                                ArchiveFormat format) {
    auto refuse = [&](UnsafeNameReason reason) { return unsafe(reason, std::string(raw)); };
    if (raw.empty()) return refuse(UnsafeNameReason::empty);

    std::string decoded;  // for the formats whose names are turned into UTF-8
    std::string_view text;
    switch (format) {
    case ArchiveFormat::zip:
        if (unicodePathField && unicode::isValidUTF8(*unicodePathField)) {
            text = *unicodePathField;
        } else {
            decoded = textOrCP437(raw);
            text = decoded;
        }
        break;
    case ArchiveFormat::tar:
    case ArchiveFormat::raw:
        // These formats name no encoding: the name is its bytes, on disk as in every path.
        text = raw;
        break;
    case ArchiveFormat::sevenZip: {
        auto utf8 = fromUTF16LE(raw);
        if (!utf8) return refuse(UnsafeNameReason::undecodable);
        decoded = std::move(*utf8);
        text = decoded;
        break;
    }
    }

    if (text.find('\0') != std::string_view::npos) return refuse(UnsafeNameReason::nul);

    const bool windowsRules = format == ArchiveFormat::zip && windowsHost;
    if (isAbsolute(text, windowsRules)) return refuse(UnsafeNameReason::absolute);

    // Separators are ASCII, so splitting the UTF-8 bytes splits the characters.
    std::vector<std::string> components;
    for (std::string_view rest(text);;) {
        const std::size_t end = windowsRules ? rest.find_first_of("/\\") : rest.find('/');
        const std::string_view part = rest.substr(0, end);
        if (part == "..") return refuse(UnsafeNameReason::parentComponent);
        if (!part.empty() && part != ".") components.emplace_back(part);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }

    std::size_t joined = 0;
    for (const auto& component : components) {
        if (component.size() > maxComponentBytes) return refuse(UnsafeNameReason::componentTooLong);
        joined += component.size();
    }
    if (!components.empty()) {
        joined += components.size() - 1;
        if (joined > maxPathBytes) return refuse(UnsafeNameReason::pathTooLong);
    }
    return safe(std::move(components));
}

}  // namespace zorvik::archivefs
