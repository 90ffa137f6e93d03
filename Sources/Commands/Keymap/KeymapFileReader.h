#pragma once
// Reading the user's key map file from disk and laying it over a base map, with every
// check of the file. Reading never writes: a file that cannot be used stays as it is, and
// the caller gets the base map and the reason.

#include "Commands/Keymap/Keymap.h"

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace zorvik::commands {

// The file exists but could not be read (not a regular file, no permission, I/O error).
struct KeymapReadError {
    int code = 0;  // errno
    bool operator==(const KeymapReadError&) const = default;
};

using KeymapFileProblem = std::variant<KeymapReadError, filekitcore::DecodingError, KeymapError>;

struct KeymapFileReport {
    // The file laid over the base, or the base alone when there is no usable file.
    Keymap keymap;
    bool fileExists = false;
    // Why an existing file was not used; absent when it was (or there is none).
    std::optional<KeymapFileProblem> problem;
    // Bindings naming unknown commands: they changed nothing.
    std::vector<RawKeymapLine> unknownLines;
    // Chords that more than one member name of the file spells.
    std::unordered_map<KeyChord, std::vector<std::string>> ambiguousChords;
    // Member names that "bindings" repeats, with their string values in document order.
    std::map<std::string, std::vector<std::string>> duplicateKeys;

    bool usedFile() const { return fileExists && !problem.has_value(); }
};

class KeymapFileReader {
public:
    // Blocking; a missing file is no problem and gives the base.
    static KeymapFileReport read(const std::string& path, const Keymap& base);
    // The same checks over bytes already read.
    static KeymapFileReport evaluate(std::string_view bytes, const Keymap& base);
};

}  // namespace zorvik::commands
