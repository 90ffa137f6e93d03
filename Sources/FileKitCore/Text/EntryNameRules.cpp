#include "FileKitCore/Text/EntryNameRules.h"

#include "FileKitCore/Text/UnicodeText.h"

namespace zorvik::filekitcore {

std::size_t EntryNameRules::nameLength(std::string_view name) { return unicode::utf16Length(name); }

bool EntryNameRules::isTraversalSafe(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool EntryNameRules::isValidEntryName(std::string_view name) {
    return isTraversalSafe(name) && name.size() <= maxNameBytes && nameLength(name) <= maxNameLength;
}

}  // namespace zorvik::filekitcore
