#pragma once
// The small rules of the batch-rename head: two-way bindings that write only real changes or
// invert a switch, the test whether a preset name may be saved, where a pattern field's caret
// stands, and placeholder insertion at a caret counted in UTF-16 units (as text fields count)
// into a UTF-8 pattern. Free of any view; main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::appshell {

// A two-way binding over one value: `get` reads it, `set` stores a new one.
template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
};

namespace BatchRenameHeadRules {

// Writes only a value that differs from the current one: texts compare under canonical
// equivalence (a precomposed letter equals its decomposed form), integers numerically.
Binding<std::string> writingOnlyChanges(Binding<std::string> binding);
Binding<std::int64_t> writingOnlyChanges(Binding<std::int64_t> binding);

// Reads and writes the negation: a ticked "ignore case" box means a case-insensitive search.
Binding<bool> ignoringCase(Binding<bool> binding);

// The name without Unicode white space (blanks, tabs, line breaks …) at both ends.
std::string trimmedPresetName(std::string_view name);
// False for a name that is empty after trimming, or that is the reserved "__last" (with case).
bool canSavePreset(std::string_view name);

// Where a pattern field's caret stands, and in which window the field is.
struct Caret {
    std::int64_t position = 0;  // UTF-16 units: the start of the selection when text is selected
    const void* window = nullptr;
    bool operator==(const Caret&) const = default;
};
// The caret a field reports: none when the field is in no window (`window` null), or when
// `ownWindow` is given and the field's window is another one.
std::optional<Caret> caret(const void* window, std::int64_t selectionStart, const void* ownWindow);

// UTF-16 units of a UTF-8 text: two for a character beyond the basic plane, one for any other
// character and for each byte that is not valid UTF-8.
std::int64_t utf16Length(std::string_view text);
// The byte offset at a UTF-16 offset, clamped to the text; an offset inside a character
// falls back to that character's start.
std::size_t byteOffset(std::string_view text, std::int64_t utf16Offset);

struct Insertion {
    std::string text;
    std::int64_t caret = 0;  // just behind the inserted token, in UTF-16 units
    bool operator==(const Insertion&) const = default;
};
// `token` inserted at `caret` (the end when none), the caret clamped to the text first.
Insertion inserting(std::string_view text, std::optional<std::int64_t> caret, std::string_view token);

}  // namespace BatchRenameHeadRules

}  // namespace zorvik::appshell
