#pragma once
// The legend of the placeholders of a rename pattern: one row per kind, with the token to insert,
// a worked example for a file "Urlaub.jpg" in "Bilder", first in its batch under the default
// rule, changed on 8 September 2026 at 14:05:09, and what each kind stands for. Free of any view.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::appshell {

enum class PlaceholderKind : std::uint8_t { name, ext, counter, parent, date, time };

namespace PatternLegend {

// "name", "ext", "counter", "parent", "date", "time".
std::string_view rawValue(PlaceholderKind kind);

struct Entry {
    std::string token;
    PlaceholderKind kind = PlaceholderKind::name;
    std::string exampleInput;
    std::string exampleOutput;
    bool operator==(const Entry&) const = default;
};

// The six rows, the same list on every read.
const std::vector<Entry>& entries();

// What a kind stands for, in the current locale (German where there is no translation).
std::string meaning(PlaceholderKind kind);

}  // namespace PatternLegend

}  // namespace zorvik::appshell
