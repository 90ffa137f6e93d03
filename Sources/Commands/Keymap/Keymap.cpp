#include "Commands/Keymap/Keymap.h"

#include "Commands/Keymap/KeymapFile.h"
#include "FileKitCore/HashCombine.h"

#include <fmt/format.h>

#include <algorithm>

namespace zorvik::commands {

std::string KeymapError::describe() const {
    switch (kind) {
    case Kind::unsupportedVersion: return fmt::format("unsupported key map version {}", version);
    case Kind::badChord: return fmt::format("not a key chord: '{}'", text);
    case Kind::notExpressible: return fmt::format("the map lacks the base chord '{}'", text);
    }
    return "key map error";
}

std::optional<CommandID> Keymap::command(const KeyChord& chord) const {
    auto it = bindings.find(chord);
    if (it == bindings.end()) return std::nullopt;
    return it->second;
}

std::vector<KeyChord> Keymap::chords(const CommandID& command) const {
    std::vector<KeyChord> out;
    for (const auto& [chord, id] : bindings)
        if (id == command) out.push_back(chord);
    return out;
}

std::expected<LoadedKeymap, KeymapError> Keymap::load(const KeymapFile& file, const Keymap& base) {
    if (file.version != 1) return std::unexpected(KeymapError::unsupportedVersion(file.version));
    LoadedKeymap result{base, {}};
    const auto& known = CommandID::known();
    // The file's bindings are ordered by chord text, so of two names that spell one chord
    // the one that sorts last decides.
    for (const auto& [chordText, commandText] : file.bindings) {
        auto chord = KeyChord::parse(chordText);
        if (!chord) return std::unexpected(KeymapError::badChord(chordText));
        CommandID command(commandText);
        if (known.contains(command))
            result.keymap.bindings.insert_or_assign(std::move(*chord), std::move(command));
        else
            result.unknownLines.push_back(RawKeymapLine{chordText, commandText});
    }
    return result;
}

std::expected<Keymap, KeymapError> Keymap::loadFile(const KeymapFile& file, const Keymap& base) {
    auto loaded = load(file, base);
    if (!loaded) return std::unexpected(loaded.error());
    return std::move(loaded->keymap);
}

std::expected<Keymap, KeymapLoadError> Keymap::loadJSON(std::string_view bytes, const Keymap& base) {
    auto file = KeymapFile::decode(bytes);
    if (!file) return std::unexpected(KeymapLoadError(file.error()));
    auto map = loadFile(*file, base);
    if (!map) return std::unexpected(KeymapLoadError(map.error()));
    return std::move(*map);
}

std::expected<KeymapFile, KeymapError> Keymap::overrides(const Keymap& base) const {
    std::vector<std::string> baseTexts;
    for (const auto& [chord, command] : base.bindings)
        if (!bindings.contains(chord)) baseTexts.push_back(chord.text());
    if (!baseTexts.empty())
        return std::unexpected(KeymapError::notExpressible(*std::min_element(baseTexts.begin(), baseTexts.end())));

    KeymapFile file;
    file.version = 1;
    for (const auto& [chord, command] : bindings) {
        auto inBase = base.bindings.find(chord);
        if (inBase == base.bindings.end() || inBase->second != command)
            file.bindings.insert_or_assign(chord.text(), command.rawValue);
    }
    return file;
}

std::size_t Keymap::hash() const {
    // Independent of the dictionary's order.
    std::size_t sum = 0;
    for (const auto& [chord, command] : bindings) {
        std::size_t pair = chord.hash();
        filekitcore::hashField(pair, command);
        sum += pair;
    }
    return sum;
}

}  // namespace zorvik::commands

std::size_t std::hash<zorvik::commands::RawKeymapLine>::operator()(
    const zorvik::commands::RawKeymapLine& line) const noexcept {
    std::size_t seed = std::hash<std::string>{}(line.chord);
    zorvik::filekitcore::hashField(seed, line.command);
    return seed;
}
