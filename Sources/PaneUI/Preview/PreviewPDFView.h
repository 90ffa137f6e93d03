#pragma once
// The preview's PDF body: the pages of a document one below the other, fitted to the width,
// read-only (no form editing, no links, no context menu, no print, find or page jump). Every key
// goes, strictly in order, through the preview's shared chord queue to the pane's handler first;
// what the handler declines reaches the view's own scrolling keys in the same turn of the queue.
// It reports and restores its reading position, and tells screen readers the page and scroll
// position. Only the preview's document host includes this header. Built in code only. Main thread.

#include "PaneUI/Keys/KeyChordQueue.h"
#include "PaneUI/Preview/PDFPosition.h"
#include "PaneUI/Themes/AppearanceReapplying.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <QPdfView>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zorvik::paneui {

class PreviewPDFView final : public QPdfView, public AppearanceReapplying {
public:
    static constexpr int pageGap = 8;

    explicit PreviewPDFView(QWidget* parent = nullptr);
    ~PreviewPDFView() override;

    // The seams the preview hands to each of its focusable children.
    KeyChordHandler onKeyChord;
    std::function<void()> onBecomeFirstResponder;
    std::shared_ptr<KeyChordQueue> keyChords = std::make_shared<KeyChordQueue>();
    std::function<bool(const commands::KeyChord&)> isChordBound;
    // Pages of the document shown whose form fields have been made read-only, by index; the host
    // empties it whenever it sets another document or none.
    std::set<int> readOnlyPages;

    // Records the pages on screen now in readOnlyPages; the view calls it whenever they change.
    void makeWidgetsReadOnly();
    // Pages whose area meets the visible area, top first.
    std::vector<int> visiblePages() const;
    // The page at the top of the visible area; none without a ready document with pages.
    std::optional<int> currentPage() const;
    // Where page `index` lies in the scrolled document, in pixels; empty for no such page.
    QRect pageGeometry(int index) const;
    // The height of the whole laid-out document, in pixels.
    int documentHeight() const;

    std::optional<PDFPosition> position() const;
    void restore(const PDFPosition& position);

    void reapplyAppearance() override;

    // "page=3 pages=12 y=1840"; none without a document or off the main thread.
    std::optional<QString> accessibilityValue() const;
    // "Seite 3 von 12"; none without a document or off the main thread.
    std::optional<QString> accessibilityValueDescription() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Layout;
    Layout layout() const;
    bool hasPages() const;

    std::optional<commands::KeyChord> keyEquivalent_;
    filekitcore::Subscription systemColorsObserver_;
    bool applyingAppearance_ = false;
    QSize askedAgainFor_;
};

}  // namespace zorvik::paneui
