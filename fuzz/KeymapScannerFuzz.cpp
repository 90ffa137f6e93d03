// libFuzzer target over what reads a key map file: the raw duplicate-key scanner, the
// file decoder, the overlay on the built-in map and the chord text parser.
// Built and run by `make fuzz`; a broken invariant traps.

#include "Commands/Keymap/BindingKeyScanner.h"
#include "Commands/Keymap/KeyChord.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Keymap/KeymapFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace zorvik::commands;

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// Every chord that parses prints a text that parses back to it.
void checkChordText(std::string_view text) {
    auto chord = KeyChord::parse(text);
    if (!chord) return;
    auto again = KeyChord::parse(chord->text());
    check(again.has_value() && *again == *chord && again->text() == chord->text());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkChordText(bytes);

    auto members = BindingKeyScanner::scan(bytes);
    auto duplicates = KeymapFile::duplicateBindingKeys(bytes);
    check(members.has_value() || duplicates.empty());
    for (const auto& [name, values] : duplicates) {
        std::size_t count = 0;
        for (const auto& member : *members) count += member.key == name;
        check(count >= 2 && values.size() <= count);
    }

    auto file = KeymapFile::decode(bytes);
    if (!file) return 0;
    for (const auto& [name, command] : file->bindings) checkChordText(name);
    for (const auto& [chord, names] : file->ambiguousChords()) check(names.size() >= 2);

    const Keymap& preset = Keymap::builtInPreset();
    auto loaded = Keymap::load(*file, preset);
    if (!loaded) return 0;
    // A loaded map keeps every chord of its base, so it can be written back and read again.
    auto written = loaded->keymap.overrides(preset);
    check(written.has_value());
    auto reread = Keymap::loadJSON(written->encoded(), preset);
    check(reread.has_value() && *reread == loaded->keymap);
    return 0;
}
