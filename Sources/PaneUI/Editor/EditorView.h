#pragma once
// What a pane shows in place of its file list while the editor is open: the text view with its
// line numbers, or a centred reason (with "Erneut versuchen" when the host offers it), or "lädt …"
// while a load runs. It owns the editor head, which the hosting pane places above it. It records
// whether the user changed the shown text and colours the text through the pane's highlighter,
// 0.12 s after the last edit, block by block as the results arrive; a newer run discards what an
// older one still sends. Text of more than 4 MiB in UTF-8 stays plain, and the head says so.
// Main thread only.

#include "Commands/Editor/EditorBinding.h"
#include "Commands/Editor/EditorTextFormat.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "Highlighting/Service/HighlightEvent.h"
#include "PaneUI/Themes/ContrastReapplying.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QPushButton;

namespace zorvik::filekitcore {
class Clock;
class MainQueue;
}  // namespace zorvik::filekitcore

namespace zorvik::highlighting {
class HighlightFeed;
class SyntaxHighlighting;
}  // namespace zorvik::highlighting

namespace zorvik::paneui {

class EditorHeadView;
class EditorTextView;

class EditorView final : public QWidget, public ContrastReapplying {
public:
    // The largest text that is coloured, in UTF-8 bytes.
    static constexpr std::int64_t colouringByteLimit = 4'194'304;

    explicit EditorView(QWidget* parent = nullptr);
    ~EditorView() override;

    // Shows a document: no colours, notice or undo history of the one before, the caret at the
    // start, not dirty. `location` none is a local file; a reason makes the text read-only.
    void showDocument(const QString& text, const QString& name, const std::optional<QString>& location,
                      const commands::EditorTextFormat& format,
                      std::optional<commands::EditorReadOnlyReason> readOnly);
    // The same for well-formed UTF-8 (a decoded file), converted straight into the text view.
    void showDocumentUTF8(std::string_view text, const QString& name, const std::optional<QString>& location,
                          const commands::EditorTextFormat& format,
                          std::optional<commands::EditorReadOnlyReason> readOnly);
    // No text, only the reason; the retry button when `offersRetry`.
    void showEmpty(const QString& reason, bool offersRetry);
    // The same, with the head naming the entry the card stands for and what was refused.
    void showEmpty(const QString& reason, bool offersRetry, const QString& name, const std::optional<QString>& location,
                   const QString& what);
    // "lädt …" over the text, which is kept but not editable.
    void showLoading();
    // Replaces the whole text as one undoable edit; nothing on a read-only text.
    void replaceUndoably(const QString& text);
    // Forwarded to the text view while the text is shown; nothing otherwise.
    void placeCaret(std::int64_t line, std::optional<std::int64_t> column = std::nullopt);

    // Whether the text differs from the saved text: an edit that brings the text back to it
    // (undo to the save, or typing it again) makes the document clean.
    bool isDirty() const { return isDirty_; }
    // With the head's dirty mark; the host clears it after a save (the text shown is then the
    // saved text) and sets it for recovered text.
    void setDirty(bool dirty);
    // The text the file holds as last loaded or saved, where it is not the text shown (recovered
    // text, a save while the user typed on). The dirty state follows at the next edit.
    void setSavedText(std::string_view utf8);

    // The colouring service; none colours nothing. Takes effect at the next edit or document.
    void setHighlighter(std::shared_ptr<highlighting::SyntaxHighlighting> highlighter);
    const std::shared_ptr<highlighting::SyntaxHighlighting>& highlighter() const { return highlighter_; }
    // The clock of the colouring's wait and the queue its results arrive through; by default the
    // continuous clock and the application's main queue. Both must outlive the view.
    void setClock(filekitcore::Clock& clock) { clock_ = &clock; }
    void setMainQueue(filekitcore::MainQueue& queue) { mainQueue_ = &queue; }

    std::function<void()> onEdit;
    std::function<void()> onRetry;
    // Escape while the view shows a card (no text) and holds the keyboard itself.
    std::function<void()> onCardEscape;

    EditorHeadView* head() const { return head_.data(); }
    EditorTextView* textView() const { return textView_; }
    // Whether the text is shown (not the empty or loading state).
    bool showsText() const;
    QLabel* stateLabel() const { return stateLabel_; }
    QPushButton* retryButton() const { return retryButton_; }

    // Colouring state, for tests and the benchmark.
    bool isDebouncing() const { return debounce_.isPending(); }
    bool isColouring() const { return feed_ != nullptr; }
    bool mayBeColoured() const { return mayBeColored_; }
    // Applies one block of runs as the colouring does; false (nothing applied) when any run does
    // not fit the text.
    bool apply(const std::vector<highlighting::RoleRun>& runs);

    // Whether a text of `utf16Length` units is over the colouring limit; `utf8Size` is asked only
    // when the length alone does not tell.
    static bool isTooLargeToColour(std::int64_t utf16Length, const std::function<std::int64_t()>& utf8Size);

    // The window's re-apply after a theme or contrast change: new colours at once.
    void reapplyContrast() override;

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void userEdited();
    void cancelHighlighting();
    void scheduleHighlighting();
    void startHighlighting();
    void receive(std::uint64_t generation, const highlighting::HighlightEvent& event);
    void stopColouring();
    void resetColors();
    void showTooLargeHint();
    void showDocumentWith(const std::function<void()>& setText, const QString& name,
                          const std::optional<QString>& location, const commands::EditorTextFormat& format,
                          std::optional<commands::EditorReadOnlyReason> readOnly);
    void recolourNow();
    void applyTheme();

    // Made and owned here; the hosting pane may place it in its own layout.
    QPointer<EditorHeadView> head_;
    std::shared_ptr<highlighting::SyntaxHighlighting> highlighter_;
    filekitcore::Clock* clock_;
    filekitcore::MainQueue* mainQueue_;
    bool isDirty_ = false;
    std::u16string savedText_;
    EditorTextView* textView_;
    QWidget* stateBox_;
    QLabel* stateLabel_;
    QPushButton* retryButton_;
    QString fileName_;
    filekitcore::MainQueueDelay::Handle debounce_;
    std::shared_ptr<highlighting::HighlightFeed> feed_;
    std::uint64_t highlightGeneration_ = 0;
    bool mayBeColored_ = false;
    // A new pass over a coloured text replaces the runs block by block; up to here so far.
    bool pendingReset_ = false;
    std::int64_t replacedTo_ = 0;
};

}  // namespace zorvik::paneui
