#include "PaneUI/Preview/PreviewTextView.h"

#include "PaneUI/Editor/EditorTextAccessible.h"
#include "PaneUI/Keys/KeyPressRouting.h"
#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/Themes/ThemeFonts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPointer>

#include <algorithm>

namespace zorvik::paneui {

namespace {

// The read-only text for screen readers. Up to the threshold it answers like any text; above
// it, line boundaries come from the line index and the view reports no children, so that
// nothing walks or copies a huge text to find a line.
class PreviewTextAccessible final : public EditorTextAccessible {
public:
    explicit PreviewTextAccessible(PreviewTextView* view) : EditorTextAccessible(view) {}

    using EditorTextAccessible::text;
    int childCount() const override { return large() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override { return large() ? nullptr : QAccessibleWidget::child(index); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value && large()) return {};
        return EditorTextAccessible::text(t);
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        if (type == QAccessible::LineBoundary && large()) return line(view()->paragraphLine(offset), start, end);
        return QAccessibleTextInterface::textAtOffset(offset, type, start, end);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        if (type == QAccessible::LineBoundary && large()) {
            const std::int64_t n = view()->paragraphLine(offset);
            if (n == 0) {
                *start = *end = -1;
                return {};
            }
            return line(n - 1, start, end);
        }
        return QAccessibleTextInterface::textBeforeOffset(offset, type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        if (type == QAccessible::LineBoundary && large()) return line(view()->paragraphLine(offset) + 1, start, end);
        return QAccessibleTextInterface::textAfterOffset(offset, type, start, end);
    }

private:
    PreviewTextView* view() const { return static_cast<PreviewTextView*>(widget()); }
    bool large() const { return view()->length() > PreviewTextView::accessibilityThreshold; }
    QString line(std::int64_t n, int* start, int* end) const {
        const auto [location, length] = view()->paragraphRange(n);
        *start = static_cast<int>(location);
        *end = static_cast<int>(location + length);
        return view()->string().mid(*start, *end - *start);
    }
};

QAccessibleInterface* previewTextAccessibleFactory(const QString&, QObject* object) {
    if (object && object->isWidgetType()) {
        if (auto* view = dynamic_cast<PreviewTextView*>(object)) return new PreviewTextAccessible(view);
    }
    return nullptr;
}

}  // namespace

PreviewTextView::PreviewTextView(QWidget* parent) : EditorTextView(parent) {
    // Qt asks the factory installed last first; the editor's part of this view has installed
    // the editor's factory by now.
    static const bool installed = [] {
        QAccessible::installFactory(previewTextAccessibleFactory);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("zorv.preview.text"));
    setAccessibleName(QStringLiteral("Vorschau"));
    setReadOnly(true);
    setBreaksAtLineFeedsOnly(true);
    setLineNumbersVisible(false);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    setFont(ZorvikTheme::monoFont());
    // While the editor's part of this view was being built, a screen reader may already have
    // been given the editor's interface for it; that one is dropped so that ours is made.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this);
        made && !dynamic_cast<PreviewTextAccessible*>(made)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

PreviewTextView::~PreviewTextView() = default;

void PreviewTextView::setText(std::string_view utf8) { replaceAllUTF8(utf8); }

std::int64_t PreviewTextView::newlines(std::int64_t from, std::int64_t length) const {
    if (length < 1) return 0;
    const std::int64_t begin = std::clamp<std::int64_t>(from, 0, this->length());
    const std::int64_t end = std::clamp<std::int64_t>(from + length, begin, this->length());
    // Line starts after `begin` up to `end` are the line feeds in between.
    return lineIndex().lineOf(end) - lineIndex().lineOf(begin);
}

std::int64_t PreviewTextView::paragraphLine(std::int64_t index) const {
    const std::int64_t i = std::clamp<std::int64_t>(index, 0, length());
    return lineIndex().lineOf(i) - 1;
}

std::pair<std::int64_t, std::int64_t> PreviewTextView::paragraphRange(std::int64_t line) const {
    const std::int64_t len = length();
    const EditorLineIndex& index = lineIndex();
    if (line >= index.lineCount()) return {len, 0};
    const std::int64_t start = line <= 0 ? 0 : index.lineStart(line + 1);
    if (start >= len) return {len, 0};
    const std::int64_t next = line + 1 < index.lineCount() ? index.lineStart(line + 2) : len;
    return {start, next - start};
}

bool PreviewTextView::event(QEvent* event) {
    if (onKeyChord && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        if (KeyPressRouting::routeKeyEvent(*event, keyEquivalent_, *keyChords, onKeyChord, isChordBound, hasFocus(),
                                           [this](QKeyEvent* key) { keyPressEvent(key); }))
            return true;
    }
    return EditorTextView::event(event);
}

void PreviewTextView::keyPressEvent(QKeyEvent* event) {
    if (!onKeyChord) {
        handleDeclined(*event);
        return;
    }
    QPointer<PreviewTextView> self(this);
    KeyPressRouting::enqueuePress(*keyChords, onKeyChord, *event, this, [self](QKeyEvent& key, bool) {
        if (self) self->handleDeclined(key);
    });
}

void PreviewTextView::handleDeclined(QKeyEvent& event) {
    // The preview's own find bar stands in for the editor's.
    if (const auto chord = KeyTranslator::chord(event)) {
        if (const auto action = findAction(*chord)) {
            event.accept();
            if (onFindAction) onFindAction(*action);
            return;
        }
    }
    EditorTextView::keyPressEvent(&event);
}

void PreviewTextView::focusInEvent(QFocusEvent* event) {
    EditorTextView::focusInEvent(event);
    if (onBecomeFirstResponder) onBecomeFirstResponder();
}

}  // namespace zorvik::paneui
