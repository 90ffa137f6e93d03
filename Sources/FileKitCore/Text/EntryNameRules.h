#pragma once
// Whether a text can name one directory entry, and the names of the application's own
// hidden working entries.

#include <cstddef>
#include <string_view>

namespace zorvik::filekitcore {

struct EntryNameRules {
    // Longest name in UTF-16 code units.
    static constexpr std::size_t maxNameLength = 255;
    // Longest name in bytes of UTF-8 (the limit of Linux file systems).
    static constexpr std::size_t maxNameBytes = 255;
    static constexpr std::string_view internalPrefix = ".zorv-";
    static constexpr std::string_view intermediateRenamePrefix = ".zorv-rn-";

    // Number of UTF-16 code units (each byte of an ill-formed sequence counts as one).
    static std::size_t nameLength(std::string_view name);
    // Not empty, not "." or "..", and neither "/" nor NUL inside.
    static bool isTraversalSafe(std::string_view name);
    // Traversal-safe, at most 255 UTF-16 code units and at most 255 bytes.
    static bool isValidEntryName(std::string_view name);
    // Begins with ".zorv-" (exact bytes).
    static bool isInternalName(std::string_view name) { return name.starts_with(internalPrefix); }
};

}  // namespace zorvik::filekitcore
