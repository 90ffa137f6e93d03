#include "FileOps/Planning/NameRules.h"

#include "FileKitCore/Text/EntryNameRules.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "Platform/FileSystemTypes.h"

#include <algorithm>
#include <vector>

namespace zorvik::fileops {

namespace unicode = filekitcore::unicode;

namespace {

std::vector<std::string> characters(std::string_view name) {
    if (unicode::isValidUTF8(name)) return unicode::graphemeClusters(name);
    // Bad bytes: every ASCII byte is a character of its own, every run of other bytes is one.
    std::vector<std::string> out;
    for (std::size_t i = 0; i < name.size();) {
        std::size_t end = i + 1;
        if (static_cast<unsigned char>(name[i]) >= 0x80)
            while (end < name.size() && static_cast<unsigned char>(name[end]) >= 0x80) ++end;
        out.emplace_back(name.substr(i, end - i));
        i = end;
    }
    return out;
}

bool refused(std::string_view character, bool fat) {
    if (character == "/" || character == std::string_view("\0", 1)) return true;
    if (!fat) return false;
    if (std::ranges::find(NameRules::fatFamilyPunctuation, character) != NameRules::fatFamilyPunctuation.end())
        return true;
    // One scalar below U+0020: the control characters (NUL is handled above).
    return character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x20;
}

}  // namespace

bool NameRules::isFatFamily(std::string_view fsTypeName) { return platform::isFatFileSystemType(fsTypeName); }

std::set<std::string> NameRules::invalidCharacters(std::string_view name, std::string_view fsTypeName) {
    const bool fat = isFatFamily(fsTypeName);
    std::set<std::string> out;
    // The quick path: a name of bytes no target refuses has nothing to split.
    if (std::ranges::none_of(name, [&](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b == '/' || b == 0 || (fat && (b < 0x20 || std::string_view(":\\?*|\"<>").find(c) != std::string_view::npos));
        }))
        return out;
    for (auto& character : characters(name))
        if (refused(character, fat)) out.insert(std::move(character));
    return out;
}

std::string NameRules::sanitized(std::string_view name, std::string_view fsTypeName) {
    const auto invalid = invalidCharacters(name, fsTypeName);
    if (invalid.empty()) return std::string(name);
    std::string out;
    for (const auto& character : characters(name)) out += invalid.contains(character) ? std::string("_") : character;
    return out;
}

std::optional<filekitcore::Conflict> NameRules::conflict(std::string_view name, const filekitcore::FSPath& source,
                                                        const filekitcore::FSPath& target,
                                                        std::string_view fsTypeName) {
    using filekitcore::ConflictKind;
    using filekitcore::EntryNameRules;
    const std::size_t units = unicode::utf16Length(name);
    if (units > EntryNameRules::maxNameLength)
        return filekitcore::Conflict{ConflictKind::nameTooLong, source, target, std::to_string(units)};
    if (name.size() > EntryNameRules::maxNameBytes)
        return filekitcore::Conflict{ConflictKind::nameTooLong, source, target, std::to_string(name.size())};
    const auto invalid = invalidCharacters(name, fsTypeName);
    if (invalid.empty()) return std::nullopt;
    std::string detail;
    for (const auto& character : invalid) detail += character;
    return filekitcore::Conflict{ConflictKind::invalidCharacter, source, target, std::move(detail)};
}

}  // namespace zorvik::fileops
