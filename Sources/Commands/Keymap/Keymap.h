#pragma once
// Which key chord runs which command, and the overlay of a key map file on a base map.

#include "Commands/CommandID.h"
#include "Commands/Keymap/KeyChord.h"
#include "FileKitCore/AnyError.h"
#include "FileKitCore/Text/DecodingError.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace zorvik::commands {

struct KeymapFile;

// Why a key map file cannot be laid over its base, or a map cannot be written as one.
// Carries the offending value and no message text.
struct KeymapError final : filekitcore::ErrorOf<KeymapError> {
    enum class Kind : std::uint8_t {
        unsupportedVersion,  // `version`: the version read
        badChord,            // `text`: a member name of "bindings" as written, not a chord
        notExpressible,      // `text`: the text of a base chord that the map lacks
    };

    Kind kind = Kind::badChord;
    std::int64_t version = 0;
    std::string text;

    static KeymapError unsupportedVersion(std::int64_t v) { return KeymapError(Kind::unsupportedVersion, v, {}); }
    static KeymapError badChord(std::string t) { return KeymapError(Kind::badChord, 0, std::move(t)); }
    static KeymapError notExpressible(std::string t) { return KeymapError(Kind::notExpressible, 0, std::move(t)); }

    std::string describe() const override;
    bool operator==(const KeymapError&) const = default;

private:
    KeymapError(Kind k, std::int64_t v, std::string t) : kind(k), version(v), text(std::move(t)) {}
};

// A binding of a key map file whose command is not a known command, as written.
struct RawKeymapLine {
    std::string chord;
    std::string command;
    bool operator==(const RawKeymapLine&) const = default;
};

struct LoadedKeymap;

// A key map file's bytes could not be decoded, or the decoded file not laid over its base.
using KeymapLoadError = std::variant<filekitcore::DecodingError, KeymapError>;

struct Keymap {
    std::unordered_map<KeyChord, CommandID> bindings;

    std::optional<CommandID> command(const KeyChord& chord) const;
    // Every chord bound to the command, in no defined order.
    std::vector<KeyChord> chords(const CommandID& command) const;

    // Lays `file` over `base`: the file's chords take the file's known commands; bindings
    // naming an unknown command change nothing and come back as unknown lines. A bad
    // chord or version fails the whole load; `base` is never changed.
    static std::expected<LoadedKeymap, KeymapError> load(const KeymapFile& file, const Keymap& base);
    // The same overlay, the map only.
    static std::expected<Keymap, KeymapError> loadFile(const KeymapFile& file, const Keymap& base);
    // Decodes the bytes of a key map file, then overlays it as loadFile() does.
    static std::expected<Keymap, KeymapLoadError> loadJSON(std::string_view bytes, const Keymap& base);

    // The file that describes this map relative to `base`; fails with notExpressible when
    // the map lacks a chord of `base`, since no file can take a chord away.
    std::expected<KeymapFile, KeymapError> overrides(const Keymap& base) const;

    // The key map the program ships with; the base of every key map in use.
    static const Keymap& builtInPreset();

    bool operator==(const Keymap&) const = default;
    std::size_t hash() const;
};

struct LoadedKeymap {
    Keymap keymap;
    std::vector<RawKeymapLine> unknownLines;
    bool operator==(const LoadedKeymap&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::RawKeymapLine> {
    std::size_t operator()(const zorvik::commands::RawKeymapLine& line) const noexcept;
};
template <>
struct std::hash<zorvik::commands::Keymap> {
    std::size_t operator()(const zorvik::commands::Keymap& map) const noexcept { return map.hash(); }
};
