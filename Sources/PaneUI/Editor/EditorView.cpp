#include "PaneUI/Editor/EditorView.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "Highlighting/Service/HighlightFeed.h"
#include "Highlighting/Service/SyntaxHighlighting.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/Editor/EditorHeadView.h"
#include "PaneUI/Editor/EditorLineNumberView.h"
#include "PaneUI/Editor/EditorTextView.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "Preview/PreviewLimits.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStringEncoder>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace zorvik::paneui {

namespace {

QString viewText(const char* german) { return paneUIString(commands::LocalizationValue(german)); }

// The application's main queue for the colouring results; it lives as long as the process,
// since a feed's reader may still post to it after the view that asked is gone.
filekitcore::MainQueue& applicationQueue() {
    static QtMainQueue* queue = new QtMainQueue;
    return *queue;
}

// The text in UTF-8 (a lone surrogate becomes U+FFFD), converted straight into the string.
std::string toUTF8(const QString& text) {
    std::string out(static_cast<std::size_t>(text.size()) * 3, '\0');
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    char* end = encoder.appendToBuffer(out.data(), text);
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

}  // namespace

bool EditorView::isTooLargeToColour(std::int64_t utf16Length, const std::function<std::int64_t()>& utf8Size) {
    if (utf16Length > colouringByteLimit) return true;
    // A UTF-16 unit never takes more than three UTF-8 bytes.
    if (utf16Length * 3 <= colouringByteLimit) return false;
    return utf8Size() > colouringByteLimit;
}

EditorView::EditorView(QWidget* parent)
    : QWidget(parent),
      head_(new EditorHeadView),
      clock_(&filekitcore::ContinuousClock::shared()),
      mainQueue_(&applicationQueue()) {
    textView_ = new EditorTextView(this);

    stateBox_ = new QWidget(this);
    stateLabel_ = new QLabel(stateBox_);
    stateLabel_->setTextFormat(Qt::PlainText);
    stateLabel_->setAlignment(Qt::AlignCenter);
    stateLabel_->setWordWrap(true);
    stateLabel_->setFont(ZorvikTheme::bodyFont());
    retryButton_ = new QPushButton(viewText("Erneut versuchen"), stateBox_);
    retryButton_->setObjectName(QStringLiteral("editor.retry"));
    retryButton_->hide();
    connect(retryButton_, &QPushButton::clicked, this, [this] {
        if (onRetry) onRetry();
    });
    auto* stateColumn = new QVBoxLayout(stateBox_);
    stateColumn->setContentsMargins(16, 0, 16, 0);
    stateColumn->setSpacing(8);
    stateColumn->addStretch(1);
    stateColumn->addWidget(stateLabel_);
    stateColumn->addWidget(retryButton_, 0, Qt::AlignHCenter);
    stateColumn->addStretch(1);
    stateBox_->hide();

    // Text and state share the whole view; one of them is shown.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(textView_, 0, 0);
    grid->addWidget(stateBox_, 0, 0);

    textView_->onTextChange = [this] { userEdited(); };
    textView_->onSelectionChange = [this] {
        const auto [line, column] = textView_->caretCharacterPosition();
        head_->setCursor(line, column);
    };
    const auto [line, column] = textView_->caretCharacterPosition();
    head_->setCursor(line, column);
    applyTheme();
}

EditorView::~EditorView() {
    cancelHighlighting();
    textView_->onTextChange = nullptr;
    textView_->onSelectionChange = nullptr;
    delete head_.data();
}

bool EditorView::showsText() const { return !stateBox_->isVisibleTo(this); }

void EditorView::setDirty(bool dirty) {
    if (!dirty) savedText_ = textView_->string().toStdU16String();
    isDirty_ = dirty;
    head_->setDirty(dirty);
}

void EditorView::setSavedText(std::string_view utf8) {
    savedText_ = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU16String();
}

void EditorView::setHighlighter(std::shared_ptr<highlighting::SyntaxHighlighting> highlighter) {
    highlighter_ = std::move(highlighter);
}

void EditorView::showDocument(const QString& text, const QString& name, const std::optional<QString>& location,
                              const commands::EditorTextFormat& format,
                              std::optional<commands::EditorReadOnlyReason> readOnly) {
    showDocumentWith([&] { textView_->replaceAll(text); }, name, location, format, readOnly);
}

void EditorView::showDocumentUTF8(std::string_view text, const QString& name, const std::optional<QString>& location,
                                  const commands::EditorTextFormat& format,
                                  std::optional<commands::EditorReadOnlyReason> readOnly) {
    showDocumentWith([&] { textView_->replaceAllUTF8(text); }, name, location, format, readOnly);
}

void EditorView::showDocumentWith(const std::function<void()>& setText, const QString& name,
                                  const std::optional<QString>& location, const commands::EditorTextFormat& format,
                                  std::optional<commands::EditorReadOnlyReason> readOnly) {
    cancelHighlighting();
    fileName_ = name;
    stateBox_->hide();
    retryButton_->hide();
    textView_->show();
    textView_->setLineEnding(format.dominantEnding);
    textView_->setReadOnly(readOnly.has_value());
    setText();
    mayBeColored_ = false;
    pendingReset_ = false;
    isDirty_ = false;
    savedText_ = textView_->string().toStdU16String();
    head_->setFile(name, location, format);
    head_->setReadOnly(readOnly);
    head_->setDirty(false);
    head_->setHint(std::nullopt);
    const auto [line, column] = textView_->caretCharacterPosition();
    head_->setCursor(line, column);
    textView_->lineNumbers()->updateThickness();
    textView_->lineNumbers()->update();
    startHighlighting();
}

void EditorView::showEmpty(const QString& reason, bool offersRetry) {
    showEmpty(reason, offersRetry, QString(), std::nullopt, QString());
}

void EditorView::showEmpty(const QString& reason, bool offersRetry, const QString& name,
                           const std::optional<QString>& location, const QString& what) {
    cancelHighlighting();
    fileName_ = name;
    head_->setCard(name, location, what);
    textView_->setReadOnly(true);
    textView_->replaceAll(QString());
    mayBeColored_ = false;
    pendingReset_ = false;
    textView_->lineNumbers()->updateThickness();
    textView_->lineNumbers()->update();
    setDirty(false);
    head_->setHint(std::nullopt);
    stateLabel_->setText(reason);
    textView_->hide();
    retryButton_->setVisible(offersRetry);
    stateBox_->show();
}

void EditorView::keyPressEvent(QKeyEvent* event) {
    if (!showsText() && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && onCardEscape) {
        event->accept();
        return onCardEscape();
    }
    QWidget::keyPressEvent(event);
}

void EditorView::showLoading() {
    cancelHighlighting();
    textView_->setReadOnly(true);
    stateLabel_->setText(viewText("lädt …"));
    textView_->hide();
    retryButton_->hide();
    stateBox_->show();
}

void EditorView::replaceUndoably(const QString& text) {
    // The text view refuses it while read-only; otherwise it reports the edit like typing.
    textView_->replaceAllUndoably(text);
}

void EditorView::placeCaret(std::int64_t line, std::optional<std::int64_t> column) {
    if (showsText()) textView_->placeCaret(line, column);
}

void EditorView::userEdited() {
    const bool dirty = !textView_->textEquals(savedText_);
    if (dirty != isDirty_) {
        isDirty_ = dirty;
        head_->setDirty(dirty);
    }
    const auto [line, column] = textView_->caretCharacterPosition();
    head_->setCursor(line, column);
    scheduleHighlighting();
    if (onEdit) onEdit();
}

// ---- Colouring --------------------------------------------------------------------------------

void EditorView::cancelHighlighting() {
    debounce_.cancel();
    feed_.reset();
    ++highlightGeneration_;
}

void EditorView::scheduleHighlighting() {
    cancelHighlighting();
    if (!highlighter_) return;
    QPointer<EditorView> weak(this);
    const std::uint64_t generation = highlightGeneration_;
    debounce_ = filekitcore::MainQueueDelay::schedule(*clock_, preview::PreviewLimits::debounce, *mainQueue_,
                                                      [weak, generation] {
                                                          if (!weak || weak->highlightGeneration_ != generation) return;
                                                          weak->startHighlighting();
                                                      });
}

void EditorView::startHighlighting() {
    if (!highlighter_) return;
    // A text whose length alone is over the limit is not copied at all.
    if (textView_->length() > colouringByteLimit) {
        resetColors();
        showTooLargeHint();
        return;
    }
    const QString text = textView_->string();
    // The text goes to the service in UTF-8 anyway: where its length alone does not tell, the
    // size is that of the converted text, so the characters are read once.
    std::string utf8;
    const bool tooLarge = isTooLargeToColour(text.size(), [&] {
        utf8 = toUTF8(text);
        return static_cast<std::int64_t>(utf8.size());
    });
    if (tooLarge) {
        resetColors();
        showTooLargeHint();
        return;
    }
    if (utf8.empty() && !text.isEmpty()) utf8 = toUTF8(text);
    head_->setHint(std::nullopt);
    pendingReset_ = mayBeColored_;
    replacedTo_ = 0;
    const auto byteCount = static_cast<std::int64_t>(utf8.size());
    highlighting::HighlightRequest request(std::move(utf8), byteCount, fileName_.toStdString());
    const std::uint64_t generation = highlightGeneration_;
    // The feed calls back only while it is held, and this view holds it: releasing it (cancel,
    // destruction) silences both callbacks.
    feed_ = std::make_shared<highlighting::HighlightFeed>(
        highlighter_->highlight(std::move(request)), *mainQueue_,
        [this, generation](const highlighting::HighlightEvent& event) { receive(generation, event); },
        [this, generation] {
            if (generation == highlightGeneration_) stopColouring();
        });
}

void EditorView::receive(std::uint64_t generation, const highlighting::HighlightEvent& event) {
    if (generation != highlightGeneration_ || !feed_) return;
    using highlighting::HighlightEvent;
    if (const auto* block = std::get_if<HighlightEvent::Block>(&event.value)) {
        if (!apply(block->runs)) {
            resetColors();
            stopColouring();
        }
    } else if (const auto* skipped = std::get_if<HighlightEvent::Skipped>(&event.value)) {
        pendingReset_ = false;
        resetColors();
        if (std::holds_alternative<highlighting::HighlightSkip::TooLarge>(skipped->skip.reason)) showTooLargeHint();
        stopColouring();
    } else {
        // The colours of an earlier pass beyond the last block's runs are gone.
        if (pendingReset_) {
            pendingReset_ = false;
            textView_->replaceForegroundRuns(replacedTo_, std::numeric_limits<std::int64_t>::max(), {});
        }
        stopColouring();
    }
}

void EditorView::stopColouring() {
    // Called from inside the feed's own callback: the feed is released once that call returned.
    // Until then nothing more is taken from it.
    if (!feed_) return;
    QTimer::singleShot(0, this, [ending = std::move(feed_)] { ending->release(); });
}

bool EditorView::apply(const std::vector<highlighting::RoleRun>& runs) {
    const std::int64_t length = textView_->length();
    for (const highlighting::RoleRun& run : runs) {
        if (run.location < 0 || run.length < 0 || run.location > length || run.length > length - run.location)
            return false;
    }
    std::vector<EditorTextView::ForegroundRun> coloured;
    coloured.reserve(runs.size());
    for (const highlighting::RoleRun& run : runs) {
        if (run.role == highlighting::SyntaxRole::plain || run.length == 0) continue;
        coloured.push_back({run.location, run.length, run.role});
    }
    if (pendingReset_) {
        // A text coloured before keeps its colours until the new ones for their place arrive,
        // and only where they differ is it laid out and painted again: a key changes the runs
        // near it.
        std::int64_t to = replacedTo_;
        for (const highlighting::RoleRun& run : runs) to = std::max(to, run.location + run.length);
        textView_->replaceForegroundRuns(replacedTo_, to, std::move(coloured));
        replacedTo_ = to;
        return true;
    }
    if (!coloured.empty()) {
        textView_->addForegroundRuns(coloured);
        mayBeColored_ = true;
    }
    return true;
}

void EditorView::resetColors() {
    if (!mayBeColored_) return;
    mayBeColored_ = false;
    if (!textView_->foregroundRuns().empty()) textView_->setForegroundRuns({});
}

void EditorView::showTooLargeHint() { head_->setHint(viewText("Zu groß für die Hervorhebung")); }

void EditorView::recolourNow() {
    if (!showsText() || !highlighter_ || textView_->length() == 0) return;
    cancelHighlighting();
    startHighlighting();
}

void EditorView::applyTheme() {
    QPalette palette = stateLabel_->palette();
    palette.setColor(QPalette::WindowText, ZorvikTheme::hidden());
    stateLabel_->setPalette(palette);
}

void EditorView::reapplyContrast() {
    applyTheme();
    recolourNow();
    update();
}

void EditorView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange) applyTheme();
    // Colours are resolved from the theme when painted; a new appearance colours the text again
    // at once, as a new document would be.
    if (event->type() == QEvent::PaletteChange) {
        applyTheme();
        recolourNow();
    }
}

}  // namespace zorvik::paneui
