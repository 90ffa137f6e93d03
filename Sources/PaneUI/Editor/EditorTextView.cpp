#include "PaneUI/Editor/EditorTextView.h"

#include "Commands/Editor/EditorChordPolicy.h"
#include "FileKitCore/HugePages.h"
#include "PaneUI/Editor/EditorFindBar.h"
#include "PaneUI/Editor/EditorLineNumberView.h"
#include "PaneUI/Editor/EditorTextAccessible.h"
#include "PaneUI/Editor/EditorTextStore.h"
#include "PaneUI/Editor/TextFinding.h"
#include "PaneUI/Keys/KeyPressRouting.h"
#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStringDecoder>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zorvik::paneui {

using commands::KeyChord;
using commands::KeyKind;
using commands::Modifier;
using commands::ModifierSet;

namespace {

constexpr int textInset = 4;
constexpr std::size_t layoutCacheLimit = 2000;
// A wrapped line longer than this is laid out in pieces of about pieceUnits.
constexpr std::int64_t longLineUnits = 16384;
constexpr std::int64_t pieceUnits = 4096;

QString toQString(std::u16string_view s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}
std::u16string toU16(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}

// Every CR LF pair, lone CR and lone LF becomes `ending`; every other unit stays.
std::u16string normalizedEndings(std::u16string_view text, commands::LineEnding ending) {
    const std::u16string_view target = ending == commands::LineEnding::lf     ? u"\n"
                                       : ending == commands::LineEnding::crlf ? u"\r\n"
                                                                              : u"\r";
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            out += target;
        } else if (unit == u'\n') {
            out += target;
        } else {
            out += unit;
        }
    }
    return out;
}

// Ranges keep their place before an edit, shift after it, and lose the edited part.
template <class Range>
void shiftRanges(std::vector<Range>& ranges, std::int64_t at, std::int64_t removed, std::int64_t inserted) {
    if (ranges.empty()) return;
    std::vector<Range> out;
    out.reserve(ranges.size() + 1);
    const std::int64_t editEnd = at + removed;
    for (const Range& r : ranges) {
        const std::int64_t end = r.start + r.length;
        if (end <= at) {
            out.push_back(r);
        } else if (r.start >= editEnd) {
            Range moved = r;
            moved.start += inserted - removed;
            out.push_back(moved);
        } else {
            if (r.start < at) {
                Range before = r;
                before.length = at - r.start;
                out.push_back(before);
            }
            if (end > editEnd) {
                Range after = r;
                after.start = at + inserted;
                after.length = end - editEnd;
                out.push_back(after);
            }
        }
    }
    ranges = std::move(out);
}

bool isWordUnit(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

}  // namespace

QString EditorTextView::ownDragType() { return QStringLiteral("application/x-zorvik-editor-text"); }

EditorTextView::EditorTextView(QWidget* parent)
    : QAbstractScrollArea(parent), store_(std::make_unique<EditorTextStore>()) {
    installAccessibility();
    setObjectName(QStringLiteral("editor.text"));
    setAccessibleName(QStringLiteral("Text"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    setFrameShape(QFrame::NoFrame);
    setFont(ZorvikTheme::monoFont());
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    findBar_ = new EditorFindBar(this);
    findBar_->setFont(ZorvikTheme::bodyFont());
    findBar_->searchField()->installEventFilter(this);
    findBar_->replaceField()->installEventFilter(this);
    findBar_->onSearchEdited = [this](const QString&) { find(true, true); };
    findBar_->onNext = [this] { find(true, false); };
    findBar_->onPrevious = [this] { find(false, false); };
    findBar_->onDone = [this] { performFindAction(hideFind); };
    findBar_->onReplace = [this] {
        if (readOnly_) return;
        if (selectionMatches(findBar_->searchText())) replaceSelection(toU16(findBar_->replaceText()), EditKind::other);
        find(true, false);
    };
    findBar_->onReplaceAll = [this] {
        replaceAllMatches(findBar_->searchText(), findBar_->replaceText());
        updateMatchCount();
    };
    findBar_->onOptionsChanged = [this](const FindOptions& options) { setFindOptions(options); };
    // Closing the bar gives the focus back to the text when the focus left the bar in the same
    // turn (the bar's own field lost it to the close); a focus the user moved elsewhere before
    // stays where it is.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        const bool inBar = findBar_->isVisible() && now && findBar_->isAncestorOf(now);
        if (focusWasInBar_ && !inBar && !focusLeftBarThisTurn_) {
            focusLeftBarThisTurn_ = true;
            QTimer::singleShot(0, this, [this] { focusLeftBarThisTurn_ = false; });
        }
        focusWasInBar_ = inBar;
    });
    ruler_ = new EditorLineNumberView(this);
    ruler_->onWidthChange = [this] { updateMargins(); };
    verticalScrollBar()->setSingleStep(1);
    updateScrollBars();
    updateMargins();
}

EditorTextView::~EditorTextView() = default;

// ---- Text -------------------------------------------------------------------------------------

QString EditorTextView::string() const { return toQString(store_->text()); }
std::int64_t EditorTextView::length() const { return store_->length(); }

bool EditorTextView::textEquals(std::u16string_view text) const { return store_->equals(text); }

void EditorTextView::replaceAll(const QString& text) { replaceAll(toU16(text)); }

void EditorTextView::replaceAllUTF8(std::string_view text) {
    // UTF-16 never needs more units than UTF-8 has bytes; the room is not cleared first.
    std::u16string units;
    units.resize_and_overwrite(text.size(), [text](char16_t* buffer, std::size_t) {
        filekitcore::adviseHugePages(buffer, text.size() * sizeof(char16_t));
        // A leading U+FEFF is text here (the codec has taken off the file's own mark).
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QChar* end = decoder.appendToBuffer(reinterpret_cast<QChar*>(buffer),
                                                  QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
        return static_cast<std::size_t>(end - reinterpret_cast<const QChar*>(buffer));
    });
    replaceAll(std::move(units));
}

void EditorTextView::replaceAll(std::u16string text) {
    store_->assign(std::move(text));
    columnMark_ = {};
    index_ = EditorLineIndex(store_->units(), breaks_);
    foreground_.clear();
    background_.clear();
    layouts_.clear();
    widestSeen_ = 0;
    undoStack_.clear();
    redoStack_.clear();
    coalescing_ = false;
    topLine_ = 0;
    topRow_ = 0;
    setCaretInternal(0, 0, true);
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    ruler_->updateThickness();
    viewport()->update();
}

void EditorTextView::appendText(std::u16string_view text) {
    if (text.empty()) return;
    applyRaw(store_->length(), 0, text);
    ruler_->updateThickness();
    updateScrollBars();
    viewport()->update();
    ruler_->update();
}

void EditorTextView::reserveCapacity(std::int64_t units) { store_->reserve(units); }

void EditorTextView::applyRaw(std::int64_t at, std::int64_t removed, std::u16string_view inserted) {
    if (at <= columnMark_.at) columnMark_ = {};
    const std::int64_t linesBefore = index_.lineCount();
    const std::int64_t firstLine0 = index_.lineOf(std::max<std::int64_t>(at - 1, 0)) - 1;
    store_->replace(at, removed, inserted);
    const auto n = static_cast<std::int64_t>(inserted.size());
    index_.applyEdit(at, n, n - removed, store_->units());
    shiftRanges(foreground_, at, removed, n);
    shiftRanges(background_, at, removed, n);
    // The pieces of the first line that end before the edit are as they were.
    if (index_.lineCount() == linesBefore) forgetLayouts(firstLine0, index_.lineOf(at + n), at);
    else forgetLayouts(firstLine0, std::numeric_limits<std::int64_t>::max(), at);
    topLine_ = std::min(topLine_, index_.lineCount() - 1);
}

void EditorTextView::edit(std::int64_t at, std::int64_t removed, std::u16string inserted, EditKind kind) {
    if (readOnly_) return;
    const std::int64_t caretBefore = caret_, anchorBefore = anchor_;
    std::u16string removedText = store_->mid(at, removed);
    if (removedText.empty() && inserted.empty()) return;
    const std::int64_t insertedLength = static_cast<std::int64_t>(inserted.size());
    applyRaw(at, removed, inserted);
    redoStack_.clear();
    const std::int64_t caretAfter = at + insertedLength;
    Step* last = undoStack_.empty() ? nullptr : &undoStack_.back();
    bool merged = false;
    if (coalescing_ && last && last->kind == kind && last->edits.size() == 1 && kind != EditKind::other) {
        Edit& e = last->edits.back();
        if (kind == EditKind::typing && removedText.empty() &&
            at == e.at + static_cast<std::int64_t>(e.inserted.size())) {
            e.inserted += inserted;
            merged = true;
        } else if (kind == EditKind::deleting && inserted.empty() && e.inserted.empty()) {
            if (at + removed == e.at) {  // backwards
                e.removed = removedText + e.removed;
                e.at = at;
                merged = true;
            } else if (at == e.at) {  // forwards
                e.removed += removedText;
                merged = true;
            }
        }
        if (merged) last->caretAfter = last->anchorAfter = caretAfter;
    }
    if (!merged) {
        Step step;
        step.kind = kind;
        step.edits.push_back({at, std::move(removedText), std::move(inserted)});
        step.caretBefore = caretBefore;
        step.anchorBefore = anchorBefore;
        step.caretAfter = step.anchorAfter = caretAfter;
        undoStack_.push_back(std::move(step));
    }
    coalescing_ = kind != EditKind::other;
    setCaretInternal(caretAfter, caretAfter, true);
    coalescing_ = kind != EditKind::other;
    textChanged();
}

void EditorTextView::replaceSelection(std::u16string inserted, EditKind kind) {
    const std::int64_t from = std::min(caret_, anchor_), to = std::max(caret_, anchor_);
    if (from != to && kind == EditKind::typing) closeCoalescing();
    edit(from, to - from, std::move(inserted), kind);
}

void EditorTextView::insertText(const QString& text) { replaceSelection(toU16(text), EditKind::typing); }

void EditorTextView::replaceAllUndoably(const QString& text) {
    if (readOnly_) return;
    closeCoalescing();
    edit(0, store_->length(), toU16(text), EditKind::other);
    if (caret_ != 0 || anchor_ != 0) setCaretInternal(0, 0, true);
}

void EditorTextView::textChanged() {
    ruler_->updateThickness();
    updateScrollBars();
    ensureCaretVisible();
    viewport()->update();
    ruler_->update();
    updateMatchCount();
    if (onTextChange) onTextChange();
}

void EditorTextView::applyStep(const Step& step, bool undoing) {
    if (undoing) {
        for (auto e = step.edits.rbegin(); e != step.edits.rend(); ++e) {
            applyRaw(e->at, static_cast<std::int64_t>(e->inserted.size()), e->removed);
        }
        setCaretInternal(step.anchorBefore, step.caretBefore, true);
    } else {
        for (const Edit& e : step.edits) applyRaw(e.at, static_cast<std::int64_t>(e.removed.size()), e.inserted);
        setCaretInternal(step.anchorAfter, step.caretAfter, true);
    }
    textChanged();
}

void EditorTextView::undo() {
    if (undoStack_.empty()) return;
    closeCoalescing();
    Step step = std::move(undoStack_.back());
    undoStack_.pop_back();
    if (step.undoSwitch) {
        auto run = step.undoSwitch;
        redoStack_.push_back(std::move(step));
        run();
        return;
    }
    if (readOnly_) {
        undoStack_.push_back(std::move(step));
        return;
    }
    applyStep(step, true);
    redoStack_.push_back(std::move(step));
}

void EditorTextView::redo() {
    if (redoStack_.empty()) return;
    closeCoalescing();
    Step step = std::move(redoStack_.back());
    redoStack_.pop_back();
    if (step.redoSwitch) {
        auto run = step.redoSwitch;
        undoStack_.push_back(std::move(step));
        run();
        return;
    }
    if (readOnly_) {
        redoStack_.push_back(std::move(step));
        return;
    }
    applyStep(step, false);
    undoStack_.push_back(std::move(step));
}

void EditorTextView::registerSwitch(std::function<void()> undo, std::function<void()> redo) {
    closeCoalescing();
    Step step;
    step.kind = EditKind::other;
    step.undoSwitch = std::move(undo);
    step.redoSwitch = std::move(redo);
    undoStack_.push_back(std::move(step));
    redoStack_.clear();
}

void EditorTextView::setReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
}

void EditorTextView::setWrapping(bool wraps) {
    if (wraps_ == wraps) return;
    wraps_ = wraps;
    setHorizontalScrollBarPolicy(wraps ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    layouts_.clear();
    widestSeen_ = 0;
    topRow_ = 0;
    updateScrollBars();
    viewport()->update();
}

void EditorTextView::setBreaksAtLineFeedsOnly(bool only) {
    const auto breaks = only ? EditorLineIndex::Breaks::lineFeedsOnly : EditorLineIndex::Breaks::lineBreaks;
    if (breaks == breaks_) return;
    breaks_ = breaks;
    index_ = EditorLineIndex(store_->units(), breaks_);
    columnMark_ = {};
    layouts_.clear();
    topLine_ = std::min(topLine_, index_.lineCount() - 1);
    setCaretInternal(std::min(anchor_, length()), std::min(caret_, length()), false);
    ruler_->updateThickness();
    updateScrollBars();
    viewport()->update();
}

void EditorTextView::setLineNumbersVisible(bool visible) {
    rulerVisible_ = visible;
    ruler_->setVisible(visible);
    updateMargins();
}

// ---- Runs -------------------------------------------------------------------------------------

void EditorTextView::setForegroundRuns(std::vector<ForegroundRun> runs) {
    std::sort(runs.begin(), runs.end(), [](const ForegroundRun& a, const ForegroundRun& b) { return a.start < b.start; });
    replaceForegroundRuns(0, std::numeric_limits<std::int64_t>::max(), std::move(runs));
}

void EditorTextView::replaceForegroundRuns(std::int64_t from, std::int64_t to, std::vector<ForegroundRun> runs) {
    const auto byStart = [](const ForegroundRun& r, std::int64_t s) { return r.start < s; };
    const auto first = std::lower_bound(foreground_.begin(), foreground_.end(), from, byStart);
    const auto last = std::lower_bound(first, foreground_.end(), to, byStart);
    // Only the span between the first and the last run that differ is laid out again.
    std::size_t prefix = 0;
    const auto oldCount = static_cast<std::size_t>(last - first);
    while (prefix < oldCount && prefix < runs.size() && *(first + static_cast<std::ptrdiff_t>(prefix)) == runs[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < oldCount - prefix && suffix < runs.size() - prefix &&
           *(last - 1 - static_cast<std::ptrdiff_t>(suffix)) == runs[runs.size() - 1 - suffix])
        ++suffix;
    if (prefix == oldCount && prefix == runs.size()) return;
    std::int64_t changedFrom = std::numeric_limits<std::int64_t>::max(), changedTo = 0;
    const auto widen = [&](const ForegroundRun& r) {
        changedFrom = std::min(changedFrom, r.start);
        changedTo = std::max(changedTo, r.start + r.length);
    };
    for (auto r = first + static_cast<std::ptrdiff_t>(prefix); r != last - static_cast<std::ptrdiff_t>(suffix); ++r) widen(*r);
    for (std::size_t i = prefix; i < runs.size() - suffix; ++i) widen(runs[i]);
    const auto at = foreground_.erase(first, last);
    foreground_.insert(at, std::make_move_iterator(runs.begin()), std::make_move_iterator(runs.end()));
    if (changedFrom < changedTo) forgetLayoutsOf(changedFrom, changedTo);
    viewport()->update();
}

void EditorTextView::addForegroundRuns(const std::vector<ForegroundRun>& runs) {
    if (runs.empty()) return;
    const auto middle = static_cast<std::ptrdiff_t>(foreground_.size());
    std::int64_t from = std::numeric_limits<std::int64_t>::max(), to = 0;
    for (const ForegroundRun& run : runs) {
        foreground_.push_back(run);
        from = std::min(from, run.start);
        to = std::max(to, run.start + run.length);
    }
    const auto byStart = [](const ForegroundRun& a, const ForegroundRun& b) { return a.start < b.start; };
    std::sort(foreground_.begin() + middle, foreground_.end(), byStart);
    if (middle > 0 && foreground_[static_cast<std::size_t>(middle) - 1].start > foreground_[static_cast<std::size_t>(middle)].start)
        std::inplace_merge(foreground_.begin(), foreground_.begin() + middle, foreground_.end(), byStart);
    forgetLayoutsOf(from, to);
    viewport()->update();
}

void EditorTextView::recolourForegroundRuns(const std::vector<ForegroundRun>& runs) {
    if (runs.empty()) return;
    std::vector<ForegroundRun> added;
    std::int64_t from = std::numeric_limits<std::int64_t>::max(), to = 0;
    for (const ForegroundRun& run : runs) {
        from = std::min(from, run.start);
        to = std::max(to, run.start + run.length);
        auto at = std::lower_bound(foreground_.begin(), foreground_.end(), run.start,
                                   [](const ForegroundRun& r, std::int64_t s) { return r.start < s; });
        bool changed = false;
        for (; at != foreground_.end() && at->start == run.start; ++at) {
            if (at->length != run.length) continue;
            at->role = run.role;
            at->color = run.color;
            changed = true;
            break;
        }
        if (!changed && run.role != highlighting::SyntaxRole::plain) added.push_back(run);
    }
    forgetLayoutsOf(from, to);
    viewport()->update();
    addForegroundRuns(added);
}

void EditorTextView::setBackgroundRanges(std::vector<BackgroundRange> ranges) {
    background_ = std::move(ranges);
    std::stable_sort(background_.begin(), background_.end(),
              [](const BackgroundRange& a, const BackgroundRange& b) { return a.start < b.start; });
    layouts_.clear();
    viewport()->update();
}

void EditorTextView::recolourBackgroundRange(std::size_t index, const QColor& color) {
    if (index >= background_.size()) return;
    BackgroundRange& range = background_[index];
    if (range.color == color) return;
    range.color = color;
    forgetLayoutsOf(range.start, range.start + range.length);
    viewport()->update();
}

void EditorTextView::setBackgroundFillsRows(bool fills) {
    if (backgroundFillsRows_ == fills) return;
    backgroundFillsRows_ = fills;
    viewport()->update();
}

std::optional<QRect> EditorTextView::lineRect(std::int64_t offset) {
    if (offset < 0 || offset >= store_->length()) return std::nullopt;
    const std::int64_t line0 = index_.lineOf(offset) - 1;
    qreal y = textInset - rowAt(topLine_, topRow_).top;
    // Lines near the screen are measured; farther ones count as one row each, which they are
    // without wrapping.
    constexpr std::int64_t measured = 400;
    if (line0 >= topLine_) {
        for (std::int64_t line = topLine_; line < line0; ++line) {
            y += line - topLine_ < measured ? lineHeight(line) : rowHeight();
        }
    } else {
        for (std::int64_t line = topLine_ - 1; line >= line0; --line) {
            y -= topLine_ - line <= measured ? lineHeight(line) : rowHeight();
        }
    }
    const qreal h = (line0 > topLine_ ? line0 - topLine_ : topLine_ - line0) < measured ? lineHeight(line0) : rowHeight();
    return QRect(0, static_cast<int>(std::floor(y)), viewport()->width(),
                 static_cast<int>(std::ceil(y + h) - std::floor(y)));
}

// ---- Lines and layouts ------------------------------------------------------------------------

std::int64_t EditorTextView::lineEndWithBreak(std::int64_t line0) const {
    return line0 + 1 < index_.lineCount() ? index_.starts()[static_cast<std::size_t>(line0 + 1)] : store_->length();
}

std::int64_t EditorTextView::contentEnd(std::int64_t line0) const {
    const std::int64_t start = index_.starts()[static_cast<std::size_t>(line0)];
    std::int64_t end = lineEndWithBreak(line0);
    if (end > start && store_->at(end - 1) == u'\n') {
        --end;
        if (end > start && store_->at(end - 1) == u'\r') --end;
    } else if (breaks_ == EditorLineIndex::Breaks::lineBreaks && end > start && store_->at(end - 1) == u'\r') {
        --end;
    }
    return end;
}

qreal EditorTextView::layoutWidth() const {
    return std::max(20, viewport()->width() - 2 * textInset);
}

int EditorTextView::rowHeight() const {
    // As tall as a laid-out row, which may be a pixel taller than the font's rounded height: the
    // rows that fit on screen are counted with it.
    if (rowHeight_ == 0) {
        QTextLayout probe(QStringLiteral("x"), font());
        probe.beginLayout();
        QTextLine row = probe.createLine();
        probe.endLayout();
        rowHeight_ = std::max(1, static_cast<int>(std::ceil(row.isValid() ? row.height() : QFontMetricsF(font()).height())));
    }
    return rowHeight_;
}

int EditorTextView::visibleRowCount() const {
    return std::max(1, (viewport()->height() - textInset) / std::max(1, rowHeight()));
}

void EditorTextView::invalidateLayouts(std::int64_t fromLine0) {
    layouts_.erase(layouts_.lower_bound(fromLine0), layouts_.end());
}

void EditorTextView::forgetLayouts(std::int64_t first0, std::int64_t last0, std::int64_t unchangedUpTo) {
    if (last0 < first0) return;
    auto from = layouts_.lower_bound(first0);
    if (from != layouts_.end() && from->first == first0 && unchangedUpTo >= 0 && first0 < index_.lineCount()) {
        // The pieces before the change keep their layouts where their bounds stay the same.
        LineLayouts& line = from->second;
        const std::int64_t lineStart = index_.starts()[static_cast<std::size_t>(first0)];
        std::vector<std::int64_t> bounds = pieceBounds(first0);
        std::vector<std::unique_ptr<QTextLayout>> pieces(bounds.size() - 1);
        bool kept = false;
        for (std::size_t i = 0; i < line.pieces.size() && i + 1 < bounds.size(); ++i) {
            if (lineStart + line.bounds[i + 1] > unchangedUpTo || bounds[i] != line.bounds[i] ||
                bounds[i + 1] != line.bounds[i + 1])
                break;
            pieces[i] = std::move(line.pieces[i]);
            kept = kept || pieces[i] != nullptr;
        }
        if (kept) {
            line.bounds = std::move(bounds);
            line.pieces = std::move(pieces);
            ++from;
        }
    }
    layouts_.erase(from, layouts_.upper_bound(last0));
}

void EditorTextView::forgetLayoutsOf(std::int64_t from, std::int64_t to) {
    const std::int64_t length = store_->length();
    const std::int64_t first0 = index_.lineOf(std::clamp<std::int64_t>(from, 0, length)) - 1;
    const std::int64_t last0 = index_.lineOf(std::clamp<std::int64_t>(to, 0, length)) - 1;
    if (first0 == last0) {
        // Inside one line only the pieces that show the range.
        const auto found = layouts_.find(first0);
        if (found == layouts_.end()) return;
        LineLayouts& line = found->second;
        const std::int64_t lineStart = index_.starts()[static_cast<std::size_t>(first0)];
        for (std::size_t i = 0; i < line.pieces.size(); ++i) {
            if (lineStart + line.bounds[i] <= to && lineStart + line.bounds[i + 1] >= from) line.pieces[i].reset();
        }
        return;
    }
    layouts_.erase(layouts_.lower_bound(first0), layouts_.upper_bound(last0));
}

std::vector<std::int64_t> EditorTextView::pieceBounds(std::int64_t line0) const {
    const std::int64_t start = index_.starts()[static_cast<std::size_t>(line0)];
    const std::int64_t end = contentEnd(line0);
    std::vector<std::int64_t> bounds{start};  // made in text offsets, kept from the line's start
    if (wraps_ && end - start > longLineUnits) {
        // The characters a full row holds in the fixed font: a piece cut without a space ends
        // where a row of such characters ends, so that no short row appears at the cut.
        const qreal advance = QFontMetricsF(font()).horizontalAdvance(QLatin1Char('x'));
        const std::int64_t rowUnits =
            advance > 0 ? std::max<std::int64_t>(1, static_cast<std::int64_t>(layoutWidth() / advance)) : 1;
        for (std::int64_t nominal = start + pieceUnits; nominal + pieceUnits / 4 < end; nominal += pieceUnits) {
            // After a space or tab near the nominal place, so that a row ends there as it would
            // anyway; else not inside a surrogate pair or before a combining mark.
            std::int64_t cut = nominal;
            for (std::int64_t at = nominal; at > nominal - pieceUnits / 8; --at) {
                const char16_t unit = store_->at(at - 1);
                if (unit == u' ' || unit == u'\t') {
                    cut = at;
                    break;
                }
            }
            if (cut == nominal) {
                const std::int64_t rows = std::max<std::int64_t>(1, (nominal - bounds.back()) / rowUnits);
                cut = std::min(bounds.back() + rows * rowUnits, end);
                while (cut > bounds.back() + 1) {
                    const QChar unit(store_->at(cut));
                    if (!unit.isLowSurrogate() && unit.category() != QChar::Mark_NonSpacing &&
                        unit.category() != QChar::Mark_SpacingCombining && unit.category() != QChar::Mark_Enclosing &&
                        unit.unicode() != 0x200D)
                        break;
                    --cut;
                }
            }
            if (cut > bounds.back()) bounds.push_back(cut);
        }
    }
    bounds.push_back(end);
    for (std::int64_t& bound : bounds) bound -= start;
    return bounds;
}

EditorTextView::LineLayouts& EditorTextView::lineLayouts(std::int64_t line0) {
    auto found = layouts_.find(line0);
    if (found == layouts_.end()) {
        LineLayouts made;
        made.bounds = pieceBounds(line0);
        made.pieces.resize(made.bounds.size() - 1);
        found = layouts_.emplace(line0, std::move(made)).first;
    }
    return found->second;
}

std::int64_t EditorTextView::pieceStart(std::int64_t line0, int piece) {
    return index_.starts()[static_cast<std::size_t>(line0)] + lineLayouts(line0).bounds[static_cast<std::size_t>(piece)];
}

int EditorTextView::pieceOf(std::int64_t line0, std::int64_t position) {
    const LineLayouts& line = lineLayouts(line0);
    const std::int64_t offset = position - index_.starts()[static_cast<std::size_t>(line0)];
    const auto after = std::upper_bound(line.bounds.begin(), line.bounds.end() - 1, offset);
    return std::max(0, static_cast<int>(after - line.bounds.begin()) - 1);
}

QTextLayout& EditorTextView::pieceLayout(std::int64_t line0, int piece) {
    LineLayouts& line = lineLayouts(line0);
    auto& slot = line.pieces[static_cast<std::size_t>(piece)];
    if (slot) return *slot;
    const std::int64_t lineStart = index_.starts()[static_cast<std::size_t>(line0)];
    const std::int64_t start = lineStart + line.bounds[static_cast<std::size_t>(piece)];
    const std::int64_t end = lineStart + line.bounds[static_cast<std::size_t>(piece) + 1];
    const std::int64_t lineEnd = lineStart + line.bounds.back();
    const bool last = piece + 1 == static_cast<int>(line.pieces.size());
    QString content = toQString(store_->mid(start, end - start));
    // Where only line feeds end lines, a carriage return inside a line shows as a visible mark of
    // the same length, so every offset stays where it is.
    if (breaks_ == EditorLineIndex::Breaks::lineFeedsOnly) content.replace(QChar(u'\r'), QChar(0x240D));
    auto made = std::make_unique<QTextLayout>(content, font());
    QTextOption option;
    option.setWrapMode(wraps_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTabStopDistance(4 * QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')));
    made->setTextOption(option);
    made->setCacheEnabled(true);
    QList<QTextLayout::FormatRange> formats;
    auto addRange = [&](std::int64_t s, std::int64_t l, const QTextCharFormat& format) {
        const std::int64_t from = std::max(s, start), to = std::min(s + l, end);
        if (from >= to) return;
        formats.push_back({static_cast<int>(from - start), static_cast<int>(to - from), format});
    };
    auto firstRun = std::lower_bound(foreground_.begin(), foreground_.end(), start,
                                     [](const ForegroundRun& r, std::int64_t s) { return r.start + r.length <= s; });
    for (auto r = firstRun; r != foreground_.end() && r->start < end; ++r) {
        if (r->role == highlighting::SyntaxRole::plain) continue;
        QTextCharFormat format;
        format.setForeground(r->color.isValid() ? r->color : ZorvikTheme::syntax(r->role));
        addRange(r->start, r->length, format);
    }
    auto firstBackground = std::lower_bound(background_.begin(), background_.end(), start,
                                            [](const BackgroundRange& r, std::int64_t s) { return r.start + r.length <= s; });
    // A range that holds the line's break fills the whole row when painted; drawn again behind
    // the text, a translucent colour would show twice.
    const bool rowFilled = backgroundFillsRows_ && lineEnd < lineEndWithBreak(line0);
    for (auto r = firstBackground; r != background_.end() && r->start < end; ++r) {
        if (rowFilled && r->start <= lineEnd && r->start + r->length > lineEnd) continue;
        QTextCharFormat format;
        format.setBackground(r->color);
        addRange(r->start, r->length, format);
    }
    made->setFormats(formats);
    if (!preedit_.isEmpty() && index_.lineOf(caret_) - 1 == line0 && caret_ >= start &&
        (caret_ < end || (last && caret_ == end))) {
        made->setPreeditArea(static_cast<int>(caret_ - start), preedit_);
    }
    made->beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine row = made->createLine();
        if (!row.isValid()) break;
        row.setLineWidth(wraps_ ? layoutWidth() : 1e7);
        row.setPosition(QPointF(0, y));
        y += row.height();
        if (!wraps_) widestSeen_ = std::max(widestSeen_, row.naturalTextWidth());
    }
    made->endLayout();
    ++layoutsMade_;
    unitsLaidOut_ += end - start;
    slot = std::move(made);
    return *slot;
}

namespace {

qreal heightOfLayout(const QTextLayout& l, qreal empty) {
    return l.lineCount() > 0 ? l.lineAt(l.lineCount() - 1).y() + l.lineAt(l.lineCount() - 1).height() : empty;
}

}  // namespace

EditorTextView::RowPlace EditorTextView::rowAt(std::int64_t line0, int row) {
    const int pieces = static_cast<int>(lineLayouts(line0).pieces.size());
    RowPlace place;
    int counted = 0;
    qreal top = 0;
    for (int piece = 0; piece < pieces; ++piece) {
        QTextLayout& l = pieceLayout(line0, piece);
        place.layout = &l;
        place.piece = piece;
        place.start = pieceStart(line0, piece);
        const int n = l.lineCount();
        if (n > 0 && (row < counted + n || piece + 1 == pieces)) {
            const int inPiece = std::clamp(row - counted, 0, n - 1);
            place.row = l.lineAt(inPiece);
            place.index = counted + inPiece;
            place.top = top + place.row.y();
            return place;
        }
        counted += n;
        top += heightOfLayout(l, rowHeight());
    }
    place.index = std::max(0, counted - 1);
    place.top = top;
    return place;
}

EditorTextView::RowPlace EditorTextView::rowOf(std::int64_t line0, std::int64_t position) {
    const int target = pieceOf(line0, position);
    RowPlace place;
    int counted = 0;
    qreal top = 0;
    for (int piece = 0; piece < target; ++piece) {
        QTextLayout& l = pieceLayout(line0, piece);
        counted += l.lineCount();
        top += heightOfLayout(l, rowHeight());
    }
    QTextLayout& l = pieceLayout(line0, target);
    place.layout = &l;
    place.piece = target;
    place.start = pieceStart(line0, target);
    place.row = l.lineForTextPosition(static_cast<int>(position - place.start));
    if (!place.row.isValid() && l.lineCount() > 0) place.row = l.lineAt(position <= place.start ? 0 : l.lineCount() - 1);
    place.index = counted + (place.row.isValid() ? place.row.lineNumber() : 0);
    place.top = top + (place.row.isValid() ? place.row.y() : 0);
    return place;
}

int EditorTextView::rowCount(std::int64_t line0) {
    return rowAt(line0, std::numeric_limits<int>::max()).index + 1;
}

qreal EditorTextView::heightUpTo(std::int64_t line0, qreal limit) {
    const int pieces = static_cast<int>(lineLayouts(line0).pieces.size());
    qreal height = 0;
    for (int piece = 0; piece < pieces && height < limit; ++piece) height += heightOfLayout(pieceLayout(line0, piece), rowHeight());
    return height;
}

std::vector<EditorTextView::VisibleLine> EditorTextView::visibleLines() {
    std::vector<VisibleLine> lines;
    const int height = viewport()->height();
    const RowPlace first = rowAt(topLine_, topRow_);
    qreal y = textInset - first.top;
    for (std::int64_t line = topLine_; line < index_.lineCount() && y < height; ++line) {
        // The top line has its number only while its first row is on screen.
        if (line != topLine_ || first.index == 0) {
            const QTextLayout& l = pieceLayout(line, 0);
            lines.push_back({line + 1, y + (l.lineCount() > 0 ? l.lineAt(0).ascent() : 0)});
        }
        y += heightUpTo(line, height - y);
    }
    return lines;
}

// ---- Painting ---------------------------------------------------------------------------------

void EditorTextView::paintEvent(QPaintEvent* event) {
    // Layouts far from the screen are let go.
    if (layouts_.size() > layoutCacheLimit) {
        layouts_.erase(layouts_.begin(), layouts_.lower_bound(topLine_ - static_cast<std::int64_t>(layoutCacheLimit / 4)));
        layouts_.erase(layouts_.upper_bound(topLine_ + static_cast<std::int64_t>(layoutCacheLimit / 2)), layouts_.end());
    }
    QPainter painter(viewport());
    const QRect clip = event->rect();
    painter.fillRect(clip, ZorvikTheme::color(ThemeRole::cardBackground));
    painter.setPen(ZorvikTheme::color(ThemeRole::text));
    const auto selection = ZorvikTheme::textSelection(palette());
    const std::int64_t selFrom = std::min(caret_, anchor_), selTo = std::max(caret_, anchor_);
    const int height = viewport()->height();
    const qreal x = textInset - (wraps_ ? 0 : horizontalScrollBar()->value());
    const RowPlace first = rowAt(topLine_, topRow_);
    const bool showCaret = hasFocus() && selFrom == selTo;
    // The top of the first piece drawn.
    qreal y = textInset - (first.row.isValid() ? first.row.y() : 0);
    for (std::int64_t line = topLine_; line < index_.lineCount() && y < height; ++line) {
        const std::int64_t start = index_.starts()[static_cast<std::size_t>(line)];
        const std::int64_t end = contentEnd(line);
        const int pieces = static_cast<int>(lineLayouts(line).pieces.size());
        if (backgroundFillsRows_ && end < lineEndWithBreak(line)) {
            auto r = std::lower_bound(background_.begin(), background_.end(), end,
                                      [](const BackgroundRange& b, std::int64_t s) { return b.start + b.length <= s; });
            for (; r != background_.end() && r->start <= end; ++r) {
                if (r->start + r->length > end && r->color.alpha() > 0) {
                    painter.fillRect(QRectF(0, y, viewport()->width(), heightUpTo(line, height - y)), r->color);
                    break;
                }
            }
        }
        for (int piece = line == topLine_ ? first.piece : 0; piece < pieces && y < height; ++piece) {
            QTextLayout& l = pieceLayout(line, piece);
            const std::int64_t pieceBegin = pieceStart(line, piece);
            const std::int64_t pieceEnd = pieceStart(line, piece + 1);
            const bool lastPiece = piece + 1 == pieces;
            const qreal h = heightOfLayout(l, rowHeight());
            if (y + h >= clip.top() && y <= clip.bottom()) {
                QList<QTextLayout::FormatRange> selections;
                if (selFrom < selTo && selFrom <= (lastPiece ? lineEndWithBreak(line) : pieceEnd) && selTo > pieceBegin) {
                    QTextCharFormat format;
                    format.setBackground(selection.background);
                    format.setForeground(selection.text);
                    const std::int64_t from = std::max(selFrom, pieceBegin) - pieceBegin;
                    const std::int64_t to = std::min(selTo, pieceEnd) - pieceBegin;
                    if (to > from) selections.push_back({static_cast<int>(from), static_cast<int>(to - from), format});
                    // A selected line break shows as a little box after the line's text.
                    if (lastPiece && selTo > end && selFrom <= end && l.lineCount() > 0) {
                        const QTextLine last = l.lineAt(l.lineCount() - 1);
                        painter.fillRect(QRectF(x + last.naturalTextWidth(), y + last.y(),
                                                QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')), last.height()),
                                         selection.background);
                    }
                }
                // Only the rows that meet the clip are drawn, so a paragraph wrapped into
                // thousands of rows costs what is visible.
                l.draw(&painter, QPointF(x, y), selections, QRectF(clip));
                const auto holds = [&](std::int64_t at) {
                    return at >= pieceBegin && (at < pieceEnd || (lastPiece && at == pieceEnd));
                };
                if (showCaret && holds(caret_)) {
                    l.drawCursor(&painter, QPointF(x, y), static_cast<int>(caret_ - pieceBegin + preedit_.size()), 1);
                }
                if (dropCaret_ >= 0 && holds(dropCaret_)) {
                    l.drawCursor(&painter, QPointF(x, y), static_cast<int>(dropCaret_ - pieceBegin), 1);
                }
            }
            y += h;
        }
        (void)start;
    }
    // Lines met for the first time while painting may be wider than the horizontal range knows.
    if (!wraps_ && widestSeen_ > widestInScrollBar_) {
        QTimer::singleShot(0, this, [this] { updateScrollBars(); });
    }
}

// ---- Geometry and scrolling -------------------------------------------------------------------

void EditorTextView::updateMargins() {
    const int findHeight = findBar_->isVisible() ? findBar_->sizeHint().height() : 0;
    const int rulerWidth = rulerVisible_ ? ruler_->width() : 0;
    setViewportMargins(rulerWidth, findHeight, 0, 0);
    const QRect r = contentsRect();
    // The vertical scroll bar runs down the whole right side; the bar stays left of it.
    const int scrollBarWidth = verticalScrollBar()->isVisibleTo(this) ? verticalScrollBar()->sizeHint().width() : 0;
    findBar_->setGeometry(r.left(), r.top(), r.width() - scrollBarWidth, findHeight);
    ruler_->setGeometry(r.left(), r.top() + findHeight, rulerWidth, r.height() - findHeight);
}

void EditorTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (wraps_) layouts_.clear();
    updateMargins();
    updateScrollBars();
}

void EditorTextView::updateScrollBars() {
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, static_cast<int>(std::max<std::int64_t>(index_.lineCount() - 1, 0)));
    v->setPageStep(visibleRowCount());
    if (v->value() != topLine_) {
        const QSignalBlocker block(v);
        v->setValue(static_cast<int>(topLine_));
    }
    if (!wraps_) {
        widestInScrollBar_ = widestSeen_;
        QScrollBar* h = horizontalScrollBar();
        h->setRange(0, std::max(0, static_cast<int>(std::ceil(widestSeen_)) + 2 * textInset - viewport()->width()));
        h->setPageStep(viewport()->width());
        h->setSingleStep(QFontMetrics(font()).horizontalAdvance(QLatin1Char('x')) * 4);
    }
}

void EditorTextView::scrollContentsBy(int, int) {
    if (verticalScrollBar()->value() != topLine_) {
        topLine_ = verticalScrollBar()->value();
        topRow_ = 0;
    }
    viewport()->update();
    ruler_->update();
}

void EditorTextView::wheelEvent(QWheelEvent* event) {
    const int steps = event->angleDelta().y() / 40;
    if (steps == 0 || !wraps_) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // By rows, so a wrapped line scrolls row by row too.
    for (int i = 0; i < std::abs(steps); ++i) {
        if (steps < 0) {
            if (rowAt(topLine_, topRow_ + 1).index == topRow_ + 1) {
                ++topRow_;
            } else if (topLine_ + 1 < index_.lineCount()) {
                ++topLine_;
                topRow_ = 0;
            }
        } else if (topRow_ > 0) {
            --topRow_;
        } else if (topLine_ > 0) {
            --topLine_;
            topRow_ = std::max(0, rowCount(topLine_) - 1);
        }
    }
    updateScrollBars();
    viewport()->update();
    ruler_->update();
    event->accept();
}

void EditorTextView::ensureCaretVisible() {
    const std::int64_t line0 = index_.lineOf(caret_) - 1;
    const RowPlace place = rowOf(line0, caret_);
    const int caretRow = place.index;
    if (line0 < topLine_ || (line0 == topLine_ && caretRow < topRow_)) {
        topLine_ = line0;
        topRow_ = caretRow;
    } else {
        // Rows from the top to the caret's row, counted only while they fit.
        const int rows = visibleRowCount();
        int counted = 0;
        bool fits = false;
        for (std::int64_t line = topLine_; line <= line0 && counted < rows + 1; ++line) {
            const int from = line == topLine_ ? topRow_ : 0;
            const int inLine = line == line0 ? caretRow + 1 : rowAt(line, from + rows + 1).index + 1;
            counted += inLine - from;
            if (line == line0) fits = counted <= rows;
        }
        if (!fits) {
            // The caret's row becomes the last one on screen.
            std::int64_t line = line0;
            int rowInLine = caretRow;
            for (int left = rows - 1; left > 0;) {
                if (rowInLine >= left) {
                    rowInLine -= left;
                    left = 0;
                } else if (line > 0) {
                    left -= rowInLine + 1;
                    --line;
                    rowInLine = rowCount(line) - 1;
                } else {
                    rowInLine = 0;
                    left = 0;
                }
            }
            topLine_ = line;
            topRow_ = rowInLine;
        }
    }
    if (!wraps_ && place.row.isValid()) {
        QScrollBar* h = horizontalScrollBar();
        updateScrollBars();
        const qreal cx = place.row.cursorToX(static_cast<int>(caret_ - place.start));
        const int width = viewport()->width() - 2 * textInset;
        if (cx < h->value()) h->setValue(static_cast<int>(cx));
        else if (cx > h->value() + width - 2) h->setValue(static_cast<int>(cx) - width + 2);
    }
    updateScrollBars();
    viewport()->update();
    ruler_->update();
}

QRect EditorTextView::caretRect() {
    const std::int64_t line0 = index_.lineOf(caret_) - 1;
    qreal y = textInset;
    if (line0 >= topLine_) {
        y -= rowAt(topLine_, topRow_).top;
        const qreal limit = viewport()->height() * 2;
        for (std::int64_t line = topLine_; line < line0 && y < limit; ++line) y += heightUpTo(line, limit - y);
    } else {
        y = -rowHeight();
    }
    const RowPlace place = rowOf(line0, caret_);
    if (!place.row.isValid()) return QRect(textInset, static_cast<int>(y), 1, rowHeight());
    const qreal x = textInset + place.row.cursorToX(static_cast<int>(caret_ - place.start)) -
                    (wraps_ ? 0 : horizontalScrollBar()->value());
    return QRect(static_cast<int>(x), static_cast<int>(y + place.top), 1, static_cast<int>(place.row.height()));
}

std::int64_t EditorTextView::positionAt(const QPoint& point) {
    const qreal px = point.x() - textInset + (wraps_ ? 0 : horizontalScrollBar()->value());
    const RowPlace first = rowAt(topLine_, topRow_);
    // The top of the first piece on screen.
    qreal y = textInset - (first.row.isValid() ? first.row.y() : 0);
    if (point.y() < textInset - first.top) return index_.starts()[static_cast<std::size_t>(topLine_)];
    for (std::int64_t line = topLine_; line < index_.lineCount(); ++line) {
        const int pieces = static_cast<int>(lineLayouts(line).pieces.size());
        const bool lastLine = line + 1 == index_.lineCount();
        for (int piece = line == topLine_ ? first.piece : 0; piece < pieces; ++piece) {
            QTextLayout& l = pieceLayout(line, piece);
            const std::int64_t pieceBegin = pieceStart(line, piece);
            const qreal h = heightOfLayout(l, rowHeight());
            const bool lastPiece = piece + 1 == pieces;
            if (point.y() < y + h || (lastLine && lastPiece)) {
                for (int r = 0; r < l.lineCount(); ++r) {
                    const QTextLine row = l.lineAt(r);
                    if (point.y() < y + row.y() + row.height() || r + 1 == l.lineCount()) {
                        return pieceBegin + std::min<std::int64_t>(row.xToCursor(px), contentEnd(line) - pieceBegin);
                    }
                }
                return pieceBegin;
            }
            y += h;
        }
        if (y > viewport()->height() + 4 * rowHeight()) break;
    }
    return store_->length();
}

// ---- Caret and selection ----------------------------------------------------------------------

std::pair<std::int64_t, std::int64_t> EditorTextView::cursorPosition() const {
    const std::int64_t line = index_.lineOf(caret_);
    return {line, caret_ - index_.lineStart(line) + 1};
}

std::pair<std::int64_t, std::int64_t> EditorTextView::caretCharacterPosition() const {
    const std::int64_t line = index_.lineOf(caret_);
    const std::int64_t lineStart = index_.lineStart(line);
    // Counted on from the mark left behind the caret in its line the last time, so that a key on
    // a long line counts the characters near the caret, not all those before it.
    ColumnMark& mark = columnMark_;
    if (mark.lineStart != lineStart || mark.at > caret_ || mark.at < lineStart) mark = {lineStart, lineStart, 0};
    const std::u16string between = store_->mid(mark.at, caret_ - mark.at);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, reinterpret_cast<const QChar*>(between.data()),
                               static_cast<qsizetype>(between.size()));
    std::int64_t characters = mark.characters;
    ColumnMark next = mark;
    // A mark stays well behind the caret, so that typing at the caret leaves it where it is.
    const auto keep = static_cast<qsizetype>(between.size()) - 64;
    for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) {
        ++characters;
        if (at <= keep) next = {lineStart, mark.at + at, characters};
    }
    mark = next;
    return {line, characters + 1};
}

void EditorTextView::placeCaret(std::int64_t line, std::optional<std::int64_t> column) {
    const std::int64_t n = std::max<std::int64_t>(line, 1);
    const std::int64_t m = std::min(n, index_.lineCount());
    const std::int64_t lineStart = index_.lineStart(m);
    // The line's content, without its break.
    const std::int64_t lineEnd = contentEnd(m - 1);
    const std::int64_t c = column.value_or(1);
    const std::int64_t offset = std::min(std::max<std::int64_t>(c - 1, 0), lineEnd - lineStart);
    closeCoalescing();
    stickyColumn_.reset();
    setCaretInternal(lineStart + offset, lineStart + offset, true);
    ensureCaretVisible();
}

void EditorTextView::setSelection(std::int64_t anchor, std::int64_t caret) {
    closeCoalescing();
    const std::int64_t length = store_->length();
    setCaretInternal(std::clamp<std::int64_t>(anchor, 0, length), std::clamp<std::int64_t>(caret, 0, length), true);
    ensureCaretVisible();
}

void EditorTextView::setCaretInternal(std::int64_t anchor, std::int64_t caret, bool notify) {
    const bool changed = anchor != anchor_ || caret != caret_;
    if (changed) closeCoalescing();
    anchor_ = anchor;
    caret_ = caret;
    viewport()->update();
    if (changed && anchor != caret) publishSelection();
    if (notify && changed && onSelectionChange) onSelectionChange();
    if (changed) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImSurroundingText);
}

QString EditorTextView::selectedText() const {
    const std::int64_t from = std::min(caret_, anchor_), to = std::max(caret_, anchor_);
    return toQString(store_->mid(from, to - from));
}

void EditorTextView::publishSelection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard && clipboard->supportsSelection()) clipboard->setText(selectedText(), QClipboard::Selection);
}

void EditorTextView::moveCaret(std::int64_t position, bool extend) {
    setCaretInternal(extend ? anchor_ : position, position, true);
    ensureCaretVisible();
}

std::int64_t EditorTextView::nextPosition(std::int64_t from, bool word) {
    const std::int64_t length = store_->length();
    if (from >= length) return length;
    const std::int64_t line0 = index_.lineOf(from) - 1;
    const std::int64_t start = index_.starts()[static_cast<std::size_t>(line0)];
    const std::int64_t end = contentEnd(line0);
    if (from >= end) return lineEndWithBreak(line0);  // over the whole break, CR LF too
    if (!word) {
        const int piece = pieceOf(line0, from);
        const std::int64_t pieceBegin = pieceStart(line0, piece);
        return pieceBegin + pieceLayout(line0, piece).nextCursorPosition(static_cast<int>(from - pieceBegin));
    }
    // A word step goes to the end of the next word.
    std::int64_t i = from;
    while (i < end && !isWordUnit(QChar(store_->at(i)))) ++i;
    while (i < end && isWordUnit(QChar(store_->at(i)))) ++i;
    (void)start;
    return i;
}

std::int64_t EditorTextView::previousPosition(std::int64_t from, bool word) {
    if (from <= 0) return 0;
    const std::int64_t line0 = index_.lineOf(from) - 1;
    const std::int64_t start = index_.starts()[static_cast<std::size_t>(line0)];
    if (from <= start) return contentEnd(line0 - 1);
    const std::int64_t end = contentEnd(line0);
    if (from > end) return end;
    if (!word) {
        // The piece that holds the unit before.
        const int piece = pieceOf(line0, from - 1);
        const std::int64_t pieceBegin = pieceStart(line0, piece);
        return pieceBegin + pieceLayout(line0, piece).previousCursorPosition(static_cast<int>(from - pieceBegin));
    }
    std::int64_t i = from;
    while (i > start && !isWordUnit(QChar(store_->at(i - 1)))) --i;
    while (i > start && isWordUnit(QChar(store_->at(i - 1)))) --i;
    return i;
}

std::int64_t EditorTextView::charactersBetween(std::int64_t from, std::int64_t to) const {
    const std::u16string between = store_->mid(from, to - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, reinterpret_cast<const QChar*>(between.data()),
                               static_cast<qsizetype>(between.size()));
    std::int64_t characters = 0;
    for (qsizetype at = finder.toNextBoundary(); at != -1 && at > 0; at = finder.toNextBoundary()) ++characters;
    return characters;
}

std::int64_t EditorTextView::afterCharacters(std::int64_t from, std::int64_t characters, std::int64_t limit) const {
    const std::u16string row = store_->mid(from, limit - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, reinterpret_cast<const QChar*>(row.data()),
                               static_cast<qsizetype>(row.size()));
    std::int64_t at = 0;
    for (std::int64_t n = 0; n < characters; ++n) {
        const qsizetype next = finder.toNextBoundary();
        if (next <= 0) break;
        at = next;
    }
    return from + at;
}

std::int64_t EditorTextView::verticalTarget(std::int64_t from, int rows) {
    std::int64_t line0 = index_.lineOf(from) - 1;
    RowPlace place = rowOf(line0, from);
    // The column is kept in characters, as the head counts them, from the start of the caret's row.
    if (!stickyColumn_) {
        const std::int64_t rowBegin = place.start + (place.row.isValid() ? place.row.textStart() : 0);
        stickyColumn_ = charactersBetween(std::min(rowBegin, from), from);
    }
    int r = place.index;
    for (int step = 0; step < std::abs(rows); ++step) {
        if (rows > 0) {
            if (rowAt(line0, r + 1).index == r + 1) {
                ++r;
            } else if (line0 + 1 < index_.lineCount()) {
                ++line0;
                r = 0;
            } else {
                return store_->length();
            }
        } else if (r > 0) {
            --r;
        } else if (line0 > 0) {
            --line0;
            r = rowCount(line0) - 1;
        } else {
            return 0;
        }
    }
    place = rowAt(line0, r);
    if (!place.row.isValid()) return index_.starts()[static_cast<std::size_t>(line0)];
    const std::int64_t rowBegin = place.start + place.row.textStart();
    const std::int64_t end = contentEnd(line0);
    const bool lastRow = rowAt(line0, r + 1).index != r + 1;
    // A wrapped row ends before the character that the next row starts with; the caret after the
    // row's last character would stand at the start of the next row.
    std::int64_t limit = std::min(end, rowBegin + place.row.textLength());
    if (!lastRow && limit > rowBegin) limit = std::max(rowBegin, previousPosition(limit, false));
    return afterCharacters(rowBegin, *stickyColumn_, limit);
}

// ---- Keys -------------------------------------------------------------------------------------

std::optional<EditorTextView::FindAction> EditorTextView::findAction(const KeyChord& chord) {
    if (chord.key().kind() != KeyKind::character) return std::nullopt;
    const std::string& c = chord.key().characterText();
    const ModifierSet m = chord.modifiers();
    if (m == ModifierSet{Modifier::command}) {
        if (c == "f") return showFind;
        if (c == "g") return nextMatch;
        if (c == "e") return useSelection;
    }
    if (m == ModifierSet{Modifier::command, Modifier::shift} && c == "g") return previousMatch;
    if (m == ModifierSet{Modifier::command, Modifier::option} && c == "f") return showReplace;
    return std::nullopt;
}

bool EditorTextView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // The chords the view keeps are its own, even where the window's menu has a shortcut
        // for them (Undo, Cut, Copy, Paste).
        auto* key = static_cast<QKeyEvent*>(event);
        const auto chord = KeyTranslator::chord(*key);
        if (chord && !commands::EditorChordPolicy::routesToApp(*chord)) {
            event->accept();
            return true;
        }
        return QAbstractScrollArea::event(event);
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (hasFocus() && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool EditorTextView::eventFilter(QObject* watched, QEvent* event) {
    if (findBar_ && (watched == findBar_->searchField() || watched == findBar_->replaceField())) {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const auto chord = KeyTranslator::chord(*key);
            if (chord && chord->key().kind() == KeyKind::escape && chord->modifiers().empty()) {
                event->accept();
                if (event->type() == QEvent::KeyPress) {
                    performFindAction(hideFind);
                    setFocus(Qt::OtherFocusReason);
                }
                return true;
            }
            if (chord) {
                if (const auto action = findAction(*chord); action && *action != showFind) {
                    event->accept();
                    if (event->type() == QEvent::KeyPress) performFindAction(*action);
                    return true;
                }
            }
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void EditorTextView::keyPressEvent(QKeyEvent* event) {
    if (!hasFocus()) {
        // A key the find bar's fields left alone: not typing for the text.
        event->ignore();
        return;
    }
    const auto chord = KeyTranslator::chord(*event);
    if (keyChordHandler_ && chord && commands::EditorChordPolicy::routesToApp(*chord)) {
        QPointer<EditorTextView> self(this);
        KeyPressRouting::enqueuePress(queue_, keyChordHandler_, *event, this, [self](QKeyEvent& declined, bool) {
            if (self) self->handleOwnKey(&declined);
        });
        return;
    }
    if (!queue_.isIdle()) {
        // Keys typed while a chord waits for the application keep their order.
        std::shared_ptr<QKeyEvent> copy(event->clone());
        QPointer<EditorTextView> self(this);
        queue_.enqueue([self, copy](KeyChordQueue::Done done) {
            if (self) self->handleOwnKey(copy.get());
            done();
        });
        event->accept();
        return;
    }
    handleOwnKey(event);
}

void EditorTextView::handleOwnKey(QKeyEvent* event) {
    const auto chord = KeyTranslator::chord(*event);
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    event->accept();
    if (chord && chord->key().kind() == KeyKind::character && chord->modifiers().contains(Modifier::command)) {
        if (const auto action = findAction(*chord)) {
            performFindAction(*action);
            return;
        }
        const std::string& c = chord->key().characterText();
        const ModifierSet m = chord->modifiers();
        if (m == ModifierSet{Modifier::command}) {
            if (c == "a") return selectAll();
            if (c == "c") return copy();
            if (c == "x") return cut();
            if (c == "v") return paste();
            if (c == "z") return undo();
        }
        if (m == ModifierSet{Modifier::command, Modifier::shift} && c == "z") return redo();
        event->ignore();
        return;
    }
    const bool keepsVertical = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down ||
                               event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown;
    if (!keepsVertical) stickyColumn_.reset();
    switch (event->key()) {
    case Qt::Key_Left:
        if (!shift && caret_ != anchor_) return moveCaret(std::min(caret_, anchor_), false);
        return moveCaret(previousPosition(caret_, ctrl), shift);
    case Qt::Key_Right:
        if (!shift && caret_ != anchor_) return moveCaret(std::max(caret_, anchor_), false);
        return moveCaret(nextPosition(caret_, ctrl), shift);
    case Qt::Key_Up:
        if (ctrl) return;
        return moveCaret(verticalTarget(caret_, -1), shift);
    case Qt::Key_Down:
        if (ctrl) return;
        return moveCaret(verticalTarget(caret_, 1), shift);
    case Qt::Key_PageUp:
        return moveCaret(verticalTarget(caret_, -visibleRowCount()), shift);
    case Qt::Key_PageDown:
        return moveCaret(verticalTarget(caret_, visibleRowCount()), shift);
    case Qt::Key_Home: {
        if (ctrl) return moveCaret(0, shift);
        const std::int64_t line0 = index_.lineOf(caret_) - 1;
        const RowPlace place = rowOf(line0, caret_);
        return moveCaret(place.start + (place.row.isValid() ? place.row.textStart() : 0), shift);
    }
    case Qt::Key_End: {
        if (ctrl) return moveCaret(store_->length(), shift);
        const std::int64_t line0 = index_.lineOf(caret_) - 1;
        const RowPlace place = rowOf(line0, caret_);
        const QTextLine& row = place.row;
        const std::int64_t start = place.start;
        std::int64_t end = contentEnd(line0);
        const bool lastRow = place.piece + 1 == static_cast<int>(lineLayouts(line0).pieces.size()) &&
                             row.isValid() && row.lineNumber() + 1 == place.layout->lineCount();
        if (row.isValid() && !lastRow) {
            end = start + row.textStart() + row.textLength();
            // A wrapped row ends before its trailing space, not after the next row's start.
            if (end > start + row.textStart()) end = std::max(start + row.textStart(), end - 1);
        }
        return moveCaret(end, shift);
    }
    case Qt::Key_Backspace:
        if (readOnly_) return;
        if (caret_ != anchor_) return replaceSelection({}, EditKind::other);
        if (caret_ == 0) return;
        {
            std::int64_t from = ctrl ? previousPosition(caret_, true) : caret_ - 1;
            if (!ctrl) {
                // One unit back, but a whole surrogate pair or CR LF at once.
                const char16_t unit = store_->at(from);
                if (from > 0 && ((unit == u'\n' && store_->at(from - 1) == u'\r') ||
                                 (QChar::isLowSurrogate(unit) && QChar::isHighSurrogate(store_->at(from - 1))))) {
                    --from;
                }
            }
            edit(from, caret_ - from, {}, EditKind::deleting);
        }
        return;
    case Qt::Key_Delete:
        if (readOnly_) return;
        if (caret_ != anchor_) return replaceSelection({}, EditKind::other);
        if (caret_ >= store_->length()) return;
        edit(caret_, nextPosition(caret_, ctrl) - caret_, {}, EditKind::deleting);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (readOnly_) return;
        closeCoalescing();
        replaceSelection(normalizedEndings(u"\n", lineEnding_), EditKind::other);
        return;
    case Qt::Key_Tab:
        if (readOnly_ || shift) return;
        replaceSelection(u"\t", EditKind::typing);
        return;
    case Qt::Key_Backtab:
        return;
    default:
        break;
    }
    const QString text = event->text();
    if (!readOnly_ && !text.isEmpty() && !ctrl && !(mods & Qt::MetaModifier)) {
        bool printable = true;
        for (QChar c : text) {
            if (c.category() == QChar::Other_Control) printable = false;
        }
        if (printable) return insertText(text);
    }
    event->ignore();
}

// ---- Clipboard, drag and drop -----------------------------------------------------------------

std::u16string EditorTextView::converted(std::u16string_view text) const {
    return normalizedEndings(text, lineEnding_);
}

void EditorTextView::copy() {
    if (caret_ == anchor_) return;
    auto* mime = new QMimeData;
    mime->setText(selectedText());
    QGuiApplication::clipboard()->setMimeData(mime);
}

void EditorTextView::cut() {
    if (caret_ == anchor_ || readOnly_) return;
    copy();
    replaceSelection({}, EditKind::other);
}

void EditorTextView::paste() {
    if (readOnly_) return;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasText()) return;
    closeCoalescing();
    replaceSelection(converted(toU16(mime->text())), EditKind::other);
}

void EditorTextView::selectAll() {
    closeCoalescing();
    setCaretInternal(0, store_->length(), true);
}

std::u16string EditorTextView::dropText(const QMimeData& mime, bool fromThisView) const {
    const std::u16string text = toU16(mime.text());
    return fromThisView ? text : converted(text);
}

void EditorTextView::dragEnterEvent(QDragEnterEvent* event) {
    if (!readOnly_ && event->mimeData()->hasText()) event->acceptProposedAction();
    else event->ignore();
}

void EditorTextView::dragMoveEvent(QDragMoveEvent* event) {
    if (readOnly_ || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    dropCaret_ = positionAt(event->position().toPoint());
    viewport()->update();
    event->acceptProposedAction();
}

void EditorTextView::dropEvent(QDropEvent* event) {
    dropCaret_ = -1;
    const QMimeData* mime = event->mimeData();
    if (readOnly_ || !mime || !mime->hasText()) {
        event->ignore();
        return;
    }
    std::int64_t at = positionAt(event->position().toPoint());
    const bool fromThisView = mime->data(ownDragType()) == dragToken();
    std::u16string text = dropText(*mime, fromThisView);
    closeCoalescing();
    const std::int64_t from = std::min(caret_, anchor_), to = std::max(caret_, anchor_);
    if (fromThisView && event->dropAction() == Qt::MoveAction && from < to) {
        if (at >= from && at <= to) {
            event->acceptProposedAction();
            return;
        }
        // The move is one step: the removal and the insertion.
        const std::int64_t caretBefore = caret_, anchorBefore = anchor_;
        Step step;
        step.caretBefore = caretBefore;
        step.anchorBefore = anchorBefore;
        Edit removal{from, store_->mid(from, to - from), {}};
        applyRaw(from, to - from, {});
        if (at > to) at -= to - from;
        Edit insertion{at, {}, text};
        applyRaw(at, 0, text);
        step.edits = {std::move(removal), std::move(insertion)};
        const std::int64_t end = at + static_cast<std::int64_t>(text.size());
        step.anchorAfter = at;
        step.caretAfter = end;
        undoStack_.push_back(std::move(step));
        redoStack_.clear();
        setCaretInternal(at, end, true);
        textChanged();
    } else {
        setCaretInternal(at, at, false);
        edit(at, 0, std::move(text), EditKind::other);
    }
    event->acceptProposedAction();
}

QByteArray EditorTextView::dragToken() const {
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' +
           QByteArray::number(reinterpret_cast<quintptr>(this));
}

std::unique_ptr<QMimeData> EditorTextView::dragData() const {
    auto mime = std::make_unique<QMimeData>();
    mime->setText(selectedText());
    mime->setData(ownDragType(), dragToken());
    return mime;
}

void EditorTextView::startDrag() {
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData().release());
    drag->exec(readOnly_ ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction,
               readOnly_ ? Qt::CopyAction : Qt::MoveAction);
}

// ---- Mouse, focus, input methods --------------------------------------------------------------

void EditorTextView::mousePressEvent(QMouseEvent* event) {
    const std::int64_t at = positionAt(event->position().toPoint());
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::MiddleButton) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!readOnly_ && clipboard->supportsSelection()) {
            const QString text = clipboard->text(QClipboard::Selection);
            if (!text.isEmpty()) {
                setCaretInternal(at, at, false);
                edit(at, 0, converted(toU16(text)), EditKind::other);
            }
        }
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    const std::int64_t from = std::min(caret_, anchor_), to = std::max(caret_, anchor_);
    stickyColumn_.reset();
    if (from < to && at >= from && at < to && !(event->modifiers() & Qt::ShiftModifier)) {
        dragCandidate_ = true;
        pressPoint_ = event->position().toPoint();
        return;
    }
    selecting_ = true;
    moveCaret(at, event->modifiers() & Qt::ShiftModifier);
}

void EditorTextView::mouseMoveEvent(QMouseEvent* event) {
    if (dragCandidate_) {
        if ((event->position().toPoint() - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
            dragCandidate_ = false;
            startDrag();
        }
        return;
    }
    if (!selecting_) return;
    moveCaret(positionAt(event->position().toPoint()), true);
}

void EditorTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (dragCandidate_) {
        dragCandidate_ = false;
        moveCaret(positionAt(event->position().toPoint()), false);
    }
    selecting_ = false;
}

void EditorTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const std::int64_t at = positionAt(event->position().toPoint());
    const std::int64_t line0 = index_.lineOf(at) - 1;
    const std::int64_t start = index_.starts()[static_cast<std::size_t>(line0)];
    const std::int64_t end = contentEnd(line0);
    std::int64_t from = at, to = at;
    while (from > start && isWordUnit(QChar(store_->at(from - 1)))) --from;
    while (to < end && isWordUnit(QChar(store_->at(to)))) ++to;
    setCaretInternal(from, to, true);
}

void EditorTextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
    if (onFocusIn) onFocusIn();
}

void EditorTextView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    closeCoalescing();
    viewport()->update();
}

void EditorTextView::inputMethodEvent(QInputMethodEvent* event) {
    const std::int64_t caretBefore = caret_;
    const bool hadPreedit = !preedit_.isEmpty();
    preedit_.clear();
    if (readOnly_) {
        event->ignore();
        return;
    }
    if (!event->commitString().isEmpty()) insertText(event->commitString());
    preedit_ = event->preeditString();
    if (hadPreedit || !preedit_.isEmpty()) {
        // The composed text shows in the pieces that hold the caret, before and now.
        const std::int64_t before = std::min(caretBefore, length());
        forgetLayoutsOf(before, before);
        forgetLayoutsOf(caret_, caret_);
    }
    viewport()->update();
    event->accept();
}

QVariant EditorTextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    auto* self = const_cast<EditorTextView*>(this);
    switch (query) {
    case Qt::ImEnabled:
        return !readOnly_;
    case Qt::ImCursorRectangle:
        return QRectF(self->caretRect().translated(viewport()->pos()));
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition: {
        const std::int64_t start = index_.lineStart(index_.lineOf(caret_));
        return static_cast<int>(caret_ - start);
    }
    case Qt::ImAnchorPosition: {
        const std::int64_t start = index_.lineStart(index_.lineOf(caret_));
        return static_cast<int>(std::clamp<std::int64_t>(anchor_ - start, 0, contentEnd(index_.lineOf(caret_) - 1) - start));
    }
    case Qt::ImSurroundingText: {
        const std::int64_t line0 = index_.lineOf(caret_) - 1;
        const std::int64_t start = index_.starts()[static_cast<std::size_t>(line0)];
        return toQString(store_->mid(start, contentEnd(line0) - start));
    }
    case Qt::ImCurrentSelection:
        return selectedText();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void EditorTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::StyleChange) {
        rowHeight_ = 0;
        layouts_.clear();
        viewport()->update();
    }
}

// ---- Find -------------------------------------------------------------------------------------

bool EditorTextView::findBarHoldsKeyboard() const {
    if (!findBar_->isVisible()) return false;
    const QWidget* focus = QApplication::focusWidget();
    return focus && focus != this && findBar_->isAncestorOf(focus);
}

void EditorTextView::performFindAction(int action) {
    switch (action) {
    case showFind:
    case showReplace:
        findBar_->showInterface(action == showReplace || (findBar_->isVisible() && findBar_->showsReplace()));
        updateMargins();
        findBar_->searchField()->setFocus(Qt::ShortcutFocusReason);
        findBar_->searchField()->selectAll();
        updateMatchCount();
        break;
    case nextMatch:
        find(true, false);
        break;
    case previousMatch:
        find(false, false);
        break;
    case useSelection:
        if (caret_ != anchor_) findBar_->setSearchText(selectedText());
        updateMatchCount();
        break;
    case hideFind: {
        const bool giveBack = focusLeftBarThisTurn_ || findBarHoldsKeyboard();
        if (giveBack) setFocus(Qt::OtherFocusReason);
        findBar_->hide();
        if (giveBack && !hasFocus()) setFocus(Qt::OtherFocusReason);
        updateMargins();
        break;
    }
    default:
        break;
    }
}

bool EditorTextView::selectionMatches(const QString& search) {
    const std::int64_t from = std::min(caret_, anchor_), to = std::max(caret_, anchor_);
    if (search.isEmpty() || to - from != search.size()) return false;
    const std::u16string_view whole = store_->contiguous();
    const QStringView text(reinterpret_cast<const QChar*>(whole.data()), static_cast<qsizetype>(whole.size()));
    return textfinding::matchesAt(text, static_cast<qsizetype>(from), search, findOptions_);
}

void EditorTextView::find(bool forward, bool fromSelectionStart) {
    findMatch(findBar_->searchText(), forward, fromSelectionStart);
    updateMatchCount();
}

void EditorTextView::setFindOptions(const FindOptions& options) {
    findOptions_ = options;
    updateMatchCount();
}

std::int64_t EditorTextView::countMatches(const QString& search) {
    const std::u16string_view whole = store_->contiguous();
    const QStringView text(reinterpret_cast<const QChar*>(whole.data()), static_cast<qsizetype>(whole.size()));
    return textfinding::count(text, search, findOptions_);
}

void EditorTextView::updateMatchCount() {
    if (!findBar_->isVisible()) return;
    const QString search = findBar_->searchText();
    findBar_->setMatchCount(search.isEmpty() ? std::nullopt : std::optional<std::int64_t>(countMatches(search)));
}

bool EditorTextView::findMatch(const QString& search, bool forward, bool fromSelectionStart) {
    if (search.isEmpty()) return false;
    const std::u16string_view whole = store_->contiguous();
    const QStringView text(reinterpret_cast<const QChar*>(whole.data()), static_cast<qsizetype>(whole.size()));
    const std::int64_t from = std::min(caret_, anchor_), to = std::max(caret_, anchor_);
    qsizetype found = -1;
    if (forward) {
        const qsizetype start = static_cast<qsizetype>(fromSelectionStart ? from : to);
        found = textfinding::next(text, search, start, findOptions_);
        if (found < 0) found = textfinding::next(text, search, 0, findOptions_);
    } else {
        const qsizetype start = static_cast<qsizetype>(from) - 1;
        if (start >= 0) found = textfinding::previous(text, search, start, findOptions_);
        if (found < 0) found = textfinding::previous(text, search, -1, findOptions_);
    }
    if (found < 0) return false;
    setCaretInternal(found, found + search.size(), true);
    ensureCaretVisible();
    return true;
}

std::int64_t EditorTextView::replaceAllMatches(const QString& search, const QString& replacement) {
    if (readOnly_ || search.isEmpty()) return 0;
    const std::u16string_view whole = store_->contiguous();
    const QStringView text(reinterpret_cast<const QChar*>(whole.data()), static_cast<qsizetype>(whole.size()));
    const std::u16string with = toU16(replacement);
    std::u16string result;
    std::int64_t count = 0;
    qsizetype done = 0;
    for (qsizetype at = textfinding::next(text, search, 0, findOptions_); at >= 0;
         at = textfinding::next(text, search, at + search.size(), findOptions_)) {
        if (count == 0) result.reserve(whole.size() + 16);
        result.append(whole.substr(static_cast<std::size_t>(done), static_cast<std::size_t>(at - done)));
        result += with;
        done = at + search.size();
        ++count;
    }
    if (count == 0) return 0;
    result.append(whole.substr(static_cast<std::size_t>(done)));
    // One undo step holding both texts; the index is rebuilt once.
    closeCoalescing();
    Step step;
    step.caretBefore = caret_;
    step.anchorBefore = anchor_;
    std::u16string old(whole);
    const auto oldLength = static_cast<std::int64_t>(old.size());
    store_->replace(0, oldLength, result);
    columnMark_ = {};
    index_ = EditorLineIndex(store_->units(), breaks_);
    shiftRanges(foreground_, 0, oldLength, static_cast<std::int64_t>(result.size()));
    shiftRanges(background_, 0, oldLength, static_cast<std::int64_t>(result.size()));
    layouts_.clear();
    topLine_ = std::min(topLine_, index_.lineCount() - 1);
    step.edits.push_back({0, std::move(old), std::move(result)});
    const std::int64_t caret = std::min(caret_, store_->length());
    step.caretAfter = step.anchorAfter = caret;
    undoStack_.push_back(std::move(step));
    redoStack_.clear();
    setCaretInternal(caret, caret, true);
    textChanged();
    return count;
}

}  // namespace zorvik::paneui

// ---- Accessibility ----------------------------------------------------------------------------

namespace zorvik::paneui {

namespace {

QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (object && object->isWidgetType()) {
        if (auto* view = dynamic_cast<EditorTextView*>(object)) return new EditorTextAccessible(view);
    }
    return nullptr;
}

}  // namespace

void EditorTextView::installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace zorvik::paneui
