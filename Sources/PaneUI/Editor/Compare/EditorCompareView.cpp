#include "PaneUI/Editor/Compare/EditorCompareView.h"

#include "Commands/CommandID.h"
#include "Commands/Editor/EditorPrompting.h"
#include "Commands/Editor/LineMerge.h"
#include "Commands/Keymap/Keymap.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/Paths/FileItem.h"
#include "PaneUI/Compare/CompareChoiceTexts.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/Editor/Compare/CompareBuilder.h"
#include "PaneUI/Editor/Compare/CompareTextView.h"
#include "PaneUI/Editor/Compare/EditorConflictCompare.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/ElidingLabel.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <array>
#include <map>
#include <vector>

namespace zorvik::paneui {

using commands::CommandID;
using commands::CompareSide;
using commands::ConflictDecision;
using commands::Key;
using commands::KeyChord;
using commands::KeyKind;
using commands::Modifier;

namespace {

QString editorQs(const std::string& s) { return QString::fromStdString(s); }

std::string glyphOf(bool command) {
    return command ? KeyChordGlyphs::text(KeyChord(Key::named(KeyKind::return_), {Modifier::command}))
                   : KeyChordGlyphs::text(KeyChord(Key::named(KeyKind::return_)));
}

// Results of worker builds come back here unless the owner names another queue. Made on the main
// thread with the first view and never destroyed, so a build that ends late still has a queue.
filekitcore::MainQueue& ownQueue() {
    static auto* queue = new QtMainQueue();
    return *queue;
}

std::optional<ConflictDecision> conflictDecision(const std::string& id) {
    using Kind = ConflictDecision::Kind;
    if (id == "saveMine") return ConflictDecision{Kind::saveMine, {}};
    if (id == "takeTheirs") return ConflictDecision{Kind::takeTheirs, {}};
    if (id == "saveCopy") return ConflictDecision{Kind::saveMineAsCopy, {}};
    if (id == "cancel") return ConflictDecision{Kind::cancel, {}};
    return std::nullopt;
}

bool isNavigationKey(int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

// The accent bezel of the take buttons and the default decision button.
void styleAccent(QPushButton* button) {
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, ZorvikTheme::accent());
    palette.setColor(QPalette::ButtonText, ZorvikTheme::onAccent());
    button->setPalette(palette);
}

// The columns row: two columns of exactly the same width with the divider between them, a gap
// of `spacing` on each side of it; an odd pixel goes to the gap after the divider. The row asks
// for no width of its own, so the columns narrow with the view.
class CompareColumnsLayout final : public QLayout {
public:
    CompareColumnsLayout(QLayout* left, QWidget* divider, QLayout* right, int spacing)
        : items_{left, new QWidgetItem(divider), right}, gap_(spacing) {}
    ~CompareColumnsLayout() override {
        for (QLayoutItem* item : items_) delete item;
    }
    void addItem(QLayoutItem* item) override { delete item; }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override {
        return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
    }
    QLayoutItem* takeAt(int) override { return nullptr; }
    QSize sizeHint() const override {
        const QSize l = items_[0]->sizeHint(), r = items_[2]->sizeHint();
        return {2 * std::max(l.width(), r.width()) + 2 * gap_ + 1, std::max(l.height(), r.height())};
    }
    QSize minimumSize() const override {
        return {0, std::max(items_[0]->minimumSize().height(), items_[2]->minimumSize().height())};
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        const int column = std::max(0, (rect.width() - 1 - 2 * gap_) / 2);
        items_[0]->setGeometry(QRect(rect.left(), rect.top(), column, rect.height()));
        items_[1]->setGeometry(QRect(rect.left() + column + gap_, rect.top(), 1, rect.height()));
        items_[2]->setGeometry(QRect(rect.right() - column + 1, rect.top(), column, rect.height()));
    }

private:
    std::array<QLayoutItem*, 3> items_;
    int gap_;
};

}  // namespace

// The part of the view the worker never sees: it is handed the texts and a weak anchor only.
struct EditorCompareView::State {
    EditorCompareView* view = nullptr;
    filekitcore::MainQueue* queue = nullptr;
    // Cleared when the view goes; a late result finds no view behind it.
    struct Anchor {
        EditorCompareView* view = nullptr;
    };
    std::shared_ptr<Anchor> anchor = std::make_shared<Anchor>();

    bool active = false;
    ElidingLabel* summaryLabel = nullptr;
    ElidingLabel* counterLabel = nullptr;
    QToolButton* previousButton = nullptr;
    QToolButton* nextButton = nullptr;
    QPushButton* takeLeftButton = nullptr;
    QPushButton* takeRightButton = nullptr;
    ElidingLabel* leftTitle = nullptr;
    ElidingLabel* leftDetail = nullptr;
    ElidingLabel* rightTitle = nullptr;
    ElidingLabel* rightDetail = nullptr;
    CompareTextView* leftText = nullptr;
    CompareTextView* rightText = nullptr;
    QHBoxLayout* bar = nullptr;
    struct Installed {
        CompareButton spec;
        QPushButton* view = nullptr;
    };
    std::vector<Installed> decisionButtons;
    std::optional<CompareViewConfig> config;
    std::shared_ptr<const std::string> rawLeft = std::make_shared<const std::string>();
    std::shared_ptr<const std::string> rawRight = std::make_shared<const std::string>();
    std::vector<filekitcore::DiffHunk> hunks;
    bool merging = false;
    std::map<std::size_t, CompareSide> mergeChoices;
    std::vector<CompareHunkLayout> layouts;
    std::optional<filekitcore::TaskContext> computation;
    std::int64_t generation = 0;
    std::optional<std::size_t> current;
    bool syncing = false;
    bool hasTheirs = false;
    bool computing = false;

    // ---- Building ----

    void installButtons(const CompareViewConfig& c) {
        while (QLayoutItem* item = bar->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                // The button may be the one whose click is being handled: it leaves the tree now
                // and is deleted once the click is over.
                Tooltips::detach(w);
                w->hide();
                w->setParent(nullptr);
                w->deleteLater();
            }
            delete item;
        }
        decisionButtons.clear();
        bar->addStretch(1);
        for (const CompareButton& spec : c.buttons) {
            QString title = editorQs(spec.title);
            auto* button = new QPushButton(view);
            button->setFocusPolicy(Qt::NoFocus);
            button->setAutoDefault(false);
            button->setObjectName(editorQs(spec.identifier));
            button->setAccessibleName(editorQs(spec.title));
            Tooltips::attach(editorQs(spec.tip), button);
            if (spec.role.isCancel()) {
                title += QStringLiteral("  ") + editorQs(glyphOf(false));
            } else if (spec.id == c.defaultButton) {
                title += QStringLiteral("  ") + editorQs(glyphOf(true));
                button->setProperty("zorvikCompareDefault", true);
                styleAccent(button);
            }
            button->setText(title);
            QObject::connect(button, &QPushButton::clicked, view, [this, button] {
                for (const Installed& each : decisionButtons) {
                    if (each.view == button) {
                        const std::string id = each.spec.id;
                        view->decide(id);
                        return;
                    }
                }
            });
            bar->addWidget(button);
            decisionButtons.push_back({spec, button});
        }
        refreshDecisionButtons();
    }

    bool enabled(const CompareButton& spec) const {
        if (!spec.isEnabled) return false;
        return std::visit(
            [&](const auto& role) {
                using R = std::decay_t<decltype(role)>;
                if constexpr (std::is_same_v<R, CompareButton::Role::MergeBegin>) return !computing && !layouts.empty();
                else if constexpr (std::is_same_v<R, CompareButton::Role::MergeApply> ||
                                   std::is_same_v<R, CompareButton::Role::Overwriting>)
                    return !computing;
                else return true;
            },
            spec.role.value);
    }

    void refreshDecisionButtons() {
        for (const Installed& each : decisionButtons) each.view->setEnabled(enabled(each.spec));
    }

    // ---- Presenting ----

    void startShow(const CompareViewConfig& c, std::string left, std::optional<std::string> right) {
        active = true;
        config = c;
        merging = false;
        mergeChoices.clear();
        hunks.clear();
        rawLeft = std::make_shared<const std::string>(std::move(left));
        hasTheirs = right.has_value();
        rawRight = std::make_shared<const std::string>(right ? std::move(*right) : std::string());
        takeLeftButton->hide();
        takeRightButton->hide();
        leftTitle->setText(editorQs(c.leftTitle));
        leftDetail->setText(editorQs(c.leftDetail));
        rightTitle->setText(editorQs(c.rightTitle));
        rightDetail->setText(editorQs(c.rightDetail));
        summaryLabel->setText(editorQs(c.summary));
        computing = false;
        installButtons(c);
        view->setAccessibleName(c.accessibilityLabel ? editorQs(*c.accessibilityLabel) : QString());
        cancelBuild();
        ++generation;
        layouts.clear();
        current.reset();
        leftText->replaceAll(std::u16string());
        rightText->replaceAll(std::u16string());
        leftText->setBackgroundRanges({});
        rightText->setBackgroundRanges({});
        leftText->setCurrentFrameRange(std::nullopt);
        rightText->setCurrentFrameRange(std::nullopt);
        counterLabel->setText(QString());
        previousButton->setEnabled(false);
        nextButton->setEnabled(false);
        const auto size = static_cast<std::int64_t>(rawLeft->size() + (hasTheirs ? rawRight->size() : 0));
        if (hasTheirs && size > inlineBuildLimit) {
            counterLabel->setText(paneUIString("Vergleiche …"));
            computing = true;
            refreshDecisionButtons();
            startBuild();
        } else {
            present(CompareBuilder::build(*rawLeft, hasTheirs ? std::optional<std::string_view>(*rawRight)
                                                              : std::nullopt));
        }
    }

    void startBuild() {
        const std::int64_t ticket = generation;
        filekitcore::TaskContext context = filekitcore::TaskContext::current().child();
        computation = context;
        std::weak_ptr<Anchor> weak = anchor;
        filekitcore::MainQueue* back = queue;
        filekitcore::WorkerPool::general().submit(context, [weak, back, ticket, left = rawLeft, right = rawRight] {
            auto build = CompareBuilder::build(*left, std::string_view(*right),
                                               filekitcore::TaskContext::current().stopToken());
            if (!build) return;
            auto result = std::make_shared<CompareBuild>(std::move(*build));
            back->post([weak, ticket, result] {
                const auto held = weak.lock();
                if (held && held->view) held->view->d_->finishComputation(std::move(*result), ticket);
            });
        });
    }

    void cancelBuild() {
        if (computation) computation->requestStop();
        computation.reset();
    }

    void finishComputation(CompareBuild build, std::int64_t ticket) {
        if (!active || ticket != generation) return;
        computation.reset();
        computing = false;
        refreshDecisionButtons();
        present(std::move(build));
    }

    void present(CompareBuild build) {
        layouts = std::move(build.layouts);
        hunks = std::move(build.hunks);
        leftText->replaceAll(std::move(build.displayLeft));
        rightText->replaceAll(std::move(build.displayRight));
        current = layouts.empty() ? std::nullopt : std::optional<std::size_t>(0);
        counterLabel->setText(counterText());
        previousButton->setEnabled(!layouts.empty());
        nextButton->setEnabled(!layouts.empty());
        refreshDecisionButtons();
        recolourAll();
        updateCurrentFrame();
        scrollToCurrent();
    }

    QString counterText() const {
        if (!hasTheirs) return {};
        if (merging) {
            return paneUIString({"%@ von %@ gewählt", {std::to_string(mergeChoices.size()), std::to_string(hunks.size())}});
        }
        if (layouts.size() == 1) return paneUIString("1 Unterschied");
        if (!layouts.empty()) return paneUIString({"%@ Unterschiede", {std::to_string(layouts.size())}});
        return paneUIString("Keine Unterschiede");
    }

    CompareSide effectiveChoice(std::size_t hunk) const {
        if (auto found = mergeChoices.find(hunk); found != mergeChoices.end()) return found->second;
        if (config && config->merge) return config->merge->defaultSide;
        return CompareSide::left;
    }

    // The fill of a hunk's changed lines on one side; transparent for none.
    QColor changedFill(std::size_t hunk, bool isLeft) const {
        const bool isCurrent = current == hunk;
        const QColor currentFill = ZorvikTheme::compareCurrentFill(ZorvikTheme::accent());
        if (merging) {
            const bool loses = effectiveChoice(hunk) != (isLeft ? CompareSide::left : CompareSide::right);
            if (loses) return isCurrent ? ZorvikTheme::accentTint() : QColor(Qt::transparent);
        }
        return isCurrent ? currentFill : ZorvikTheme::accentTint();
    }

    // Every hunk has two ranges per side, changed then filler, in hunk order.
    void recolourAll() {
        for (const bool isLeft : {true, false}) {
            std::vector<EditorTextView::BackgroundRange> ranges;
            ranges.reserve(layouts.size() * 2);
            const QColor filler = ZorvikTheme::headerBackground();
            for (std::size_t h = 0; h < layouts.size(); ++h) {
                const CompareHunkLayout& l = layouts[h];
                const CompareRange changed = isLeft ? l.leftChanged : l.rightChanged;
                const CompareRange fill = isLeft ? l.leftFiller : l.rightFiller;
                ranges.push_back({changed.location, changed.length, changedFill(h, isLeft)});
                ranges.push_back({fill.location, fill.length, filler});
            }
            (isLeft ? leftText : rightText)->setBackgroundRanges(std::move(ranges));
        }
    }

    void repaint(std::size_t hunk) {
        if (hunk >= layouts.size()) return;
        leftText->recolourBackgroundRange(hunk * 2, changedFill(hunk, true));
        rightText->recolourBackgroundRange(hunk * 2, changedFill(hunk, false));
    }

    static std::optional<CompareRange> frameRange(const CompareRange& changed, const CompareRange& filler) {
        if (!changed.isEmpty()) return filler.isEmpty() ? changed : changed.joined(filler);
        if (!filler.isEmpty()) return filler;
        return std::nullopt;
    }

    void updateCurrentFrame() {
        if (!merging || !current || *current >= layouts.size()) {
            if (leftText->currentFrameRange()) leftText->setCurrentFrameRange(std::nullopt);
            if (rightText->currentFrameRange()) rightText->setCurrentFrameRange(std::nullopt);
            return;
        }
        const CompareHunkLayout& l = layouts[*current];
        const auto left = frameRange(l.leftChanged, l.leftFiller);
        const auto right = frameRange(l.rightChanged, l.rightFiller);
        if (leftText->currentFrameRange() != left) leftText->setCurrentFrameRange(left);
        if (rightText->currentFrameRange() != right) rightText->setCurrentFrameRange(right);
    }

    void scrollToCurrent() {
        if (!current || *current >= layouts.size()) return;
        const CompareHunkLayout& l = layouts[*current];
        const CompareRange range = l.leftChanged.joined(l.leftFiller);
        if (leftText->length() >= range.end()) leftText->scrollRangeToVisible(range);
    }

    void step(int delta) {
        if (layouts.empty()) return;
        const auto count = static_cast<std::int64_t>(layouts.size());
        const std::optional<std::size_t> former = current;
        const std::int64_t from = current ? static_cast<std::int64_t>(*current) : 0;
        current = static_cast<std::size_t>(((from + delta) % count + count) % count);
        if (former) repaint(*former);
        repaint(*current);
        updateCurrentFrame();
        scrollToCurrent();
        refreshMergeStatus();
    }

    void syncScroll(CompareTextView* from, CompareTextView* to) {
        if (syncing) return;
        syncing = true;
        const int y = from->verticalScrollBar()->value();
        if (to->verticalScrollBar()->value() != y) to->verticalScrollBar()->setValue(y);
        syncing = false;
    }

    void scrollByKey(int key) {
        QScrollBar* v = leftText->verticalScrollBar();
        QScrollBar* h = leftText->horizontalScrollBar();
        switch (key) {
        case Qt::Key_Up: v->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
        case Qt::Key_Down: v->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
        case Qt::Key_PageUp: v->triggerAction(QAbstractSlider::SliderPageStepSub); break;
        case Qt::Key_PageDown: v->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
        case Qt::Key_Home: v->triggerAction(QAbstractSlider::SliderToMinimum); break;
        case Qt::Key_End: v->triggerAction(QAbstractSlider::SliderToMaximum); break;
        case Qt::Key_Left: h->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
        case Qt::Key_Right: h->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
        default: break;
        }
    }

    // ---- Deciding ----

    std::optional<std::string> cancelID() const {
        for (const Installed& each : decisionButtons) {
            if (each.spec.role.isCancel()) return each.spec.id;
        }
        return std::nullopt;
    }

    void end() {
        active = false;
        ++generation;
        cancelBuild();
    }

    void decide(const std::string& id) {
        if (!active) return;
        const Installed* found = nullptr;
        for (const Installed& each : decisionButtons) {
            if (each.spec.id == id) {
                found = &each;
                break;
            }
        }
        if (!found || !found->spec.isEnabled) return;
        const CompareButton spec = found->spec;
        const auto& role = spec.role.value;
        if (computing && std::holds_alternative<CompareButton::Role::Overwriting>(role)) return;
        // The callbacks may replace or clear themselves; each is copied before it runs.
        if (std::holds_alternative<CompareButton::Role::MergeBegin>(role)) {
            if (!computing && !hunks.empty()) enterMergeMode();
            return;
        }
        if (const auto* apply = std::get_if<CompareButton::Role::MergeApply>(&role)) {
            if (!merging || computing) return;
            const std::string text = composeMix(apply->side);
            end();
            if (auto merge = view->onMerge) merge(apply->side, text);
            if (auto choice = view->onChoice) choice(id);
            if (id == "mergeApply") {
                if (auto decision = view->onDecision) decision(ConflictDecision{ConflictDecision::Kind::merged, text});
            }
            return;
        }
        end();
        if (auto choice = view->onChoice) choice(id);
        if (auto decision = conflictDecision(id)) {
            if (auto callback = view->onDecision) callback(*decision);
        }
    }

    // Whether the key is one the view takes; `run` performs it.
    bool handle(const QKeyEvent& event, bool run) {
        if (!active || event.type() != QEvent::KeyPress) return false;
        if (merging && handleMergeKey(event, run)) return true;
        const Qt::KeyboardModifiers modifiers = event.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
        const int key = event.key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (modifiers == Qt::ControlModifier) {
                if (!config) return false;
                if (run) decide(config->defaultButton);
                return true;
            }
            if (modifiers != Qt::NoModifier) return false;
        } else if (key != Qt::Key_Escape) {
            return false;
        }
        if (modifiers != Qt::NoModifier) return false;
        if (run) {
            if (auto id = cancelID()) decide(*id);
        }
        return true;
    }

    // ---- Merging ----

    void enterMergeMode() {
        if (!config || !config->merge || merging) return;
        merging = true;
        mergeChoices.clear();
        config->enterMerge();
        summaryLabel->setText(editorQs(config->summary));
        installButtons(*config);
        const commands::Keymap map = view->keymap();
        Tooltips::attach(editorQs(CompareChoiceTexts::takeLeftTip(map)), takeLeftButton);
        Tooltips::attach(editorQs(CompareChoiceTexts::takeRightTip(map)), takeRightButton);
        takeLeftButton->show();
        takeRightButton->show();
        if (!current && !layouts.empty()) current = 0;
        recolourAll();
        updateCurrentFrame();
        refreshMergeStatus();
        scrollToCurrent();
        if (view->window() && view->isVisible() && !view->hasFocus()) view->setFocus(Qt::OtherFocusReason);
    }

    void take(CompareSide side) {
        if (!active || !merging || computing || !current || *current >= layouts.size()) return;
        mergeChoices[*current] = side;
        repaint(*current);
        updateCurrentFrame();
        refreshMergeStatus();
    }

    void refreshMergeStatus() {
        if (!merging) return;
        counterLabel->setText(counterText());
        if (config && config->merge && current && *current < layouts.size()) {
            const std::string side =
                paneUIResolved(effectiveChoice(*current) == CompareSide::left ? "links" : "rechts");
            summaryLabel->setText(editorQs(config->merge->summary) + QLatin1Char(' ') +
                                  paneUIString({"Unterschied %@: %@", {std::to_string(*current + 1), side}}));
        }
    }

    std::string composeMix(CompareSide base) const {
        std::map<std::size_t, CompareSide> choices;
        for (std::size_t h = 0; h < hunks.size(); ++h) choices[h] = effectiveChoice(h);
        return commands::LineMerge::compose(*rawLeft, *rawRight, hunks, choices, base);
    }

    bool handleMergeKey(const QKeyEvent& event, bool run) {
        const auto chord = KeyTranslator::chord(event);
        if (!chord || !view->chordCommand) return false;
        const auto command = view->chordCommand(*chord);
        if (!command) return false;
        if (*command == CommandID::nextDifference) {
            if (run) step(1);
        } else if (*command == CommandID::previousDifference) {
            if (run) step(-1);
        } else if (*command == CommandID::setDirectionToRight) {
            if (run) take(CompareSide::left);
        } else if (*command == CommandID::setDirectionToLeft) {
            if (run) take(CompareSide::right);
        } else {
            return false;
        }
        return true;
    }

    // ---- Appearance ----

    void restyle() {
        styleAccent(takeLeftButton);
        styleAccent(takeRightButton);
        for (const Installed& each : decisionButtons) {
            if (each.view->property("zorvikCompareDefault").toBool()) styleAccent(each.view);
        }
        const QColor ink = ZorvikTheme::text();
        const qreal ratio = view->devicePixelRatioF();
        const QColor faded = ZorvikTheme::hidden();
        for (auto [button, name] : {std::pair{previousButton, "chevron.up"}, std::pair{nextButton, "chevron.down"}}) {
            QIcon icon;
            icon.addPixmap(SymbolImages::tinted(name, QSize(14, 14), ink, ratio), QIcon::Normal);
            icon.addPixmap(SymbolImages::tinted(name, QSize(14, 14), faded, ratio), QIcon::Disabled);
            button->setIcon(icon);
        }
    }

    void applyColors() {
        recolourAll();
        updateCurrentFrame();
    }
};

EditorCompareView::EditorCompareView(QWidget* parent) : QWidget(parent), d_(std::make_unique<State>()) {
    State& s = *d_;
    s.view = this;
    s.anchor->view = this;
    s.queue = &ownQueue();
    chordCommand = [](const KeyChord& chord) { return commands::Keymap::builtInPreset().command(chord); };
    keymap = [] { return commands::Keymap::builtInPreset(); };
    setObjectName(QStringLiteral("editor.compare"));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumWidth(0);

    auto label = [this](Qt::TextElideMode mode, ThemeRole role, const QFont& font) {
        auto* l = new ElidingLabel(mode, this);
        l->setRole(role);
        l->setFont(font);
        l->setMinimumWidth(0);
        return l;
    };
    s.summaryLabel = label(Qt::ElideRight, ThemeRole::text, ZorvikTheme::bodyFont());
    s.summaryLabel->setObjectName(QStringLiteral("editor.compare.summary"));
    s.counterLabel = label(Qt::ElideNone, ThemeRole::hidden, ZorvikTheme::numericFont());
    s.counterLabel->setObjectName(QStringLiteral("editor.compare.counter"));
    s.leftTitle = label(Qt::ElideRight, ThemeRole::text, ZorvikTheme::bodyBoldFont());
    s.rightTitle = label(Qt::ElideRight, ThemeRole::text, ZorvikTheme::bodyBoldFont());
    s.leftDetail = label(Qt::ElideRight, ThemeRole::hidden, ZorvikTheme::captionFont());
    s.rightDetail = label(Qt::ElideRight, ThemeRole::hidden, ZorvikTheme::captionFont());
    s.leftTitle->setObjectName(QStringLiteral("editor.compare.leftTitle"));
    s.rightTitle->setObjectName(QStringLiteral("editor.compare.rightTitle"));
    s.leftDetail->setObjectName(QStringLiteral("editor.compare.leftDetail"));
    s.rightDetail->setObjectName(QStringLiteral("editor.compare.rightDetail"));
    // Titles keep their width while there is room; details give way first.
    for (ElidingLabel* l : {s.leftTitle, s.rightTitle}) l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto stepButton = [this](const char* name, const char* text) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(24, 24);
        b->setIconSize(QSize(14, 14));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setAccessibleName(paneUIString(text));
        Tooltips::attach(paneUIString(text), b);
        b->setEnabled(false);
        return b;
    };
    s.previousButton = stepButton("editor.compare.previous", "Voriger Unterschied");
    s.nextButton = stepButton("editor.compare.next", "Nächster Unterschied");
    connect(s.previousButton, &QToolButton::clicked, this, [this] { d_->step(-1); });
    connect(s.nextButton, &QToolButton::clicked, this, [this] { d_->step(1); });

    auto takeButton = [this](const char* name, const char* title) {
        auto* b = new QPushButton(paneUIString(title), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAccessibleName(paneUIString(title));
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoDefault(false);
        b->setFont(ZorvikTheme::smallFont());
        b->hide();
        return b;
    };
    s.takeLeftButton = takeButton("zorv.compare.merge.takeLeft", "Links nehmen");
    s.takeRightButton = takeButton("zorv.compare.merge.takeRight", "Rechts nehmen");
    connect(s.takeLeftButton, &QPushButton::clicked, this, [this] { d_->take(CompareSide::left); });
    connect(s.takeRightButton, &QPushButton::clicked, this, [this] { d_->take(CompareSide::right); });

    s.leftText = new CompareTextView(this);
    s.rightText = new CompareTextView(this);
    s.leftText->setObjectName(QStringLiteral("editor.compare.left"));
    s.rightText->setObjectName(QStringLiteral("editor.compare.right"));
    for (CompareTextView* t : {s.leftText, s.rightText}) {
        t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        t->installEventFilter(this);
    }
    connect(s.leftText->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int) { d_->syncScroll(d_->leftText, d_->rightText); });
    connect(s.rightText->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int) { d_->syncScroll(d_->rightText, d_->leftText); });

    // The tree: header, the two columns with the divider, the decision bar.
    auto* outer = new QVBoxLayout(this);
    // The view may become narrower than its content, which is then clipped.
    outer->setSizeConstraint(QLayout::SetNoConstraint);
    outer->setContentsMargins(8, 6, 8, 8);
    outer->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(s.summaryLabel, 1);
    header->addWidget(s.counterLabel);
    header->addWidget(s.takeLeftButton);
    header->addWidget(s.takeRightButton);
    header->addWidget(s.previousButton);
    header->addWidget(s.nextButton);
    outer->addLayout(header);

    auto column = [](ElidingLabel* title, ElidingLabel* detail, CompareTextView* text) {
        auto* c = new QVBoxLayout;
        c->setSpacing(4);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(title, 0, Qt::AlignBaseline);
        line->addWidget(detail, 1, Qt::AlignBaseline);
        c->addLayout(line);
        c->addWidget(text, 1);
        return c;
    };
    // Both columns stay equally wide whatever their titles.
    outer->addLayout(new CompareColumnsLayout(column(s.leftTitle, s.leftDetail, s.leftText),
                                              new CompareDividerView(this),
                                              column(s.rightTitle, s.rightDetail, s.rightText), 4),
                     1);

    s.bar = new QHBoxLayout;
    s.bar->setSpacing(8);
    outer->addLayout(s.bar);
    s.bar->addStretch(1);
    s.restyle();
}

EditorCompareView::~EditorCompareView() {
    d_->anchor->view = nullptr;
    d_->cancelBuild();
}

void EditorCompareView::setMainQueue(filekitcore::MainQueue& queue) { d_->queue = &queue; }

void EditorCompareView::show(const CompareViewConfig& config, std::string left, std::optional<std::string> right) {
    d_->startShow(config, std::move(left), std::move(right));
}

void EditorCompareView::show(const std::string& fileName, std::string mine, std::optional<std::string> theirs,
                             const std::optional<filekitcore::FileTimestamp>& modified,
                             const EditorLocationLabel& location, const std::optional<EditorMergeOffer>& merge) {
    const CompareViewConfig config =
        EditorConflictCompare::config(fileName, theirs.has_value(), modified, location, merge, keymap());
    show(config, std::move(mine), std::move(theirs));
}

void EditorCompareView::decide(const std::string& id) { d_->decide(id); }
std::optional<std::string> EditorCompareView::cancelID() const { return d_->cancelID(); }
bool EditorCompareView::isActive() const { return d_->active; }
bool EditorCompareView::isComputing() const { return d_->computing; }
bool EditorCompareView::isMerging() const { return d_->merging; }
std::size_t EditorCompareView::differenceCount() const { return d_->layouts.size(); }
std::optional<std::size_t> EditorCompareView::currentDifference() const { return d_->current; }
void EditorCompareView::step(int delta) { d_->step(delta); }

QSize EditorCompareView::minimumSizeHint() const { return {0, 0}; }

void EditorCompareView::reapplyAppearance() {
    d_->restyle();
    d_->applyColors();
}

bool EditorCompareView::claimsShortcut(QEvent* event) {
    // Keys the view takes are not the window's shortcuts.
    auto* key = static_cast<QKeyEvent*>(event);
    QKeyEvent press(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
    if (!d_->handle(press, false)) return false;
    event->accept();
    return true;
}

bool EditorCompareView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && claimsShortcut(event)) return true;
    return QWidget::event(event);
}

bool EditorCompareView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == d_->leftText || watched == d_->rightText) {
        if (event->type() == QEvent::ShortcutOverride) {
            if (claimsShortcut(event)) return true;
        } else if (event->type() == QEvent::KeyPress) {
            if (d_->handle(*static_cast<QKeyEvent*>(event), true)) return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EditorCompareView::keyPressEvent(QKeyEvent* event) {
    event->accept();
    if (d_->handle(*event, true)) return;
    // Navigation keys scroll the left column, and the right one follows; every other key stops
    // here.
    if (isNavigationKey(event->key())) d_->scrollByKey(event->key());
}

void EditorCompareView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) reapplyAppearance();
}

}  // namespace zorvik::paneui
