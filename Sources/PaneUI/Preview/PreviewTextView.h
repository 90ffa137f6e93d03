#pragma once
// The preview's text body: the editor's text view, read-only and selectable, in the desktop's
// fixed font at 12 pt. Lines end at line feeds alone (a lone CR stays inside its line; CR LF
// shows no stray glyph). Every key goes, strictly in order, through the preview's shared chord
// queue to the pane's handler first; what the handler declines reaches the text view (selection,
// copying) in the same turn of the queue. Above 131,072 UTF-16 units screen readers get the line
// questions from the line index and no children. Main thread.

#include "PaneUI/Editor/EditorTextView.h"
#include "PaneUI/Keys/KeyChordQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace zorvik::paneui {

class PreviewTextView final : public EditorTextView {
public:
    // Above this length the line questions of screen readers are answered from the line index.
    static constexpr std::int64_t accessibilityThreshold = 131072;

    explicit PreviewTextView(QWidget* parent = nullptr);
    ~PreviewTextView() override;

    // The seams the preview hands to each of its focusable children.
    KeyChordHandler onKeyChord;
    std::function<void()> onBecomeFirstResponder;
    std::shared_ptr<KeyChordQueue> keyChords = std::make_shared<KeyChordQueue>();
    std::function<bool(const commands::KeyChord&)> isChordBound;
    // A find chord the handler declined (show, next, previous, use the selection).
    std::function<void(FindAction action)> onFindAction;

    // Replaces the whole text (decoded UTF-8).
    void setText(std::string_view utf8);

    // Line feeds in [from, from + length); 0 for a length below 1.
    std::int64_t newlines(std::int64_t from, std::int64_t length) const;
    // The 0-based line holding the UTF-16 position `index` (clamped to the text).
    std::int64_t paragraphLine(std::int64_t index) const;
    // The 0-based line's range (location, length), its line feed included; (length, 0) beyond
    // the last line and for the empty line after a final line feed.
    std::pair<std::int64_t, std::int64_t> paragraphRange(std::int64_t line) const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void handleDeclined(QKeyEvent& event);

    std::optional<commands::KeyChord> keyEquivalent_;
};

}  // namespace zorvik::paneui
