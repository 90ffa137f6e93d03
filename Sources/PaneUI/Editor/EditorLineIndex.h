#pragma once
// Where every line of the editor's text begins, as UTF-16 offsets. A line break is LF, a CR not
// followed by LF, or the pair CR LF (one break, ending after the LF); nothing else (not U+2028,
// U+2029 or U+0085) breaks a line. Rebuilt when a new text is shown, updated after every edit by
// rescanning only the edited range and one unit on each side. No Qt.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace zorvik::paneui {

// Read access to a UTF-16 text that need not be contiguous (the view's gap buffer).
struct EditorTextUnits {
    std::int64_t length = 0;
    // Copies `count` units starting at `from` (both within the text) into `into`.
    std::function<void(std::int64_t from, std::int64_t count, char16_t* into)> read;
    // The whole text at one address, when it lies so (then read() copies from there): the index
    // is scanned in place instead of through copies.
    const char16_t* contiguous = nullptr;

    static EditorTextUnits of(std::u16string_view text);
};

class EditorLineIndex {
public:
    // What ends a line: LF, CR and CR LF (the editor), or LF alone (the compare columns, whose
    // lines are those of the line difference).
    enum class Breaks : std::uint8_t { lineBreaks, lineFeedsOnly };

    // The index of no text: one line starting at 0.
    EditorLineIndex() = default;
    explicit EditorLineIndex(const EditorTextUnits& text, Breaks breaks = Breaks::lineBreaks);
    explicit EditorLineIndex(std::u16string_view text, Breaks breaks = Breaks::lineBreaks)
        : EditorLineIndex(EditorTextUnits::of(text), breaks) {}
    Breaks breaks() const { return breaks_; }

    // After one edit: `location` and `length` give the changed range in the new text, `delta` the
    // new length minus the old one, `text` the complete new text.
    void applyEdit(std::int64_t location, std::int64_t length, std::int64_t delta, const EditorTextUnits& text);

    const std::vector<std::int64_t>& starts() const { return starts_; }
    std::int64_t lineCount() const { return static_cast<std::int64_t>(starts_.size()); }
    // The 1-based line holding `offset`: the count of starts not greater than it.
    std::int64_t lineOf(std::int64_t offset) const;
    // The start of 1-based `line`.
    std::int64_t lineStart(std::int64_t line) const { return starts_[static_cast<std::size_t>(line - 1)]; }

    bool operator==(const EditorLineIndex&) const = default;

private:
    // The line starts found in positions lower - 1 up to min(upper, length) - 1, ascending.
    static void scan(const EditorTextUnits& text, std::int64_t lower, std::int64_t upper, Breaks breaks,
                     std::vector<std::int64_t>& out);

    std::vector<std::int64_t> starts_{0};
    Breaks breaks_ = Breaks::lineBreaks;
};

}  // namespace zorvik::paneui
