// The detail of a compared row: loads both sides through the detail files, chooses text,
// previews or metadata, builds the decision buttons and turns presses into decisions and merges.

#include "Commands/Compare/CompareDetailFiles.h"
#include "Commands/Compare/CompareMergeRequest.h"
#include "Commands/CompareEngine/CompareRules.h"
#include "Commands/Editor/EditorTextCodec.h"
#include "Commands/Keymap/KeyChord.h"
#include "Commands/Keymap/Keymap.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "PaneUI/Compare/CompareChoiceTexts.h"
#include "PaneUI/Compare/CompareDecisionBar.h"
#include "PaneUI/Compare/CompareDetailView.h"
#include "PaneUI/Compare/QuickLookPairView.h"
#include "PaneUI/Editor/Compare/EditorCompareView.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "PaneUI/Compare/CompareDetailParts.h"
#include "PaneUI/Themes/PaneUIText.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace zorvik::paneui {

using commands::CompareRow;
using commands::CompareSide;
using filekitcore::FSPath;
using filekitcore::FileItem;
using Bytes = std::vector<std::uint8_t>;

namespace compare_detail {

constexpr const char* separator = " · ";

std::string returnGlyph() {
    return KeyChordGlyphs::text(commands::KeyChord(commands::Key::named(commands::KeyKind::return_)));
}
std::string saveGlyph() {
    return KeyChordGlyphs::text(commands::KeyChord(commands::Key::character("s"), {commands::Modifier::command}));
}

CompareButton cancelButton() {
    return {"cancel", paneUIResolved("Abbrechen"), "zorv.compare.detail.cancel",
            paneUIResolved({"Zurück zum Vergleich, nichts wird geändert (%@ oder Esc)", {returnGlyph()}}),
            CompareButton::Role::cancel(), true};
}

std::string archiveNever() { return paneUIResolved("In ein Archiv wird nie geschrieben."); }

std::string title(const char* prefix, const FSPath& path) {
    if (auto last = path.lastComponent()) return paneUIResolved(prefix) + *last;
    return paneUIResolved(prefix) + path.posix();
}

std::string joined(const std::vector<std::string>& components) {
    std::string out;
    for (const auto& each : components) out += (out.empty() ? "" : "/") + each;
    return out;
}

// Everything of one load, carried from step to step.
struct Load {
    explicit Load(CompareDetailLoad r) : request(std::move(r)) {}
    std::uint64_t number = 0;
    CompareDetailLoad request;
    std::function<bool()> stillWanted;
    FSPath leftPath;
    FSPath rightPath;
    std::optional<Bytes> leftBytes;
    std::optional<Bytes> rightBytes;
    std::optional<std::string> leftURL;
    std::optional<std::string> rightURL;
};

// What the previews need of the files, asked for on a worker.
struct FileFacts {
    std::optional<QSize> leftPixels;
    std::optional<QSize> rightPixels;
    bool leftLocked = false;
    bool rightLocked = false;
};

// The load is still the one wanted: no newer load or clear, and the detail still open.
bool isCurrent(const CompareDetailController::Parts& d, const Load& load) {
    return load.number == d.loads && d.isOpen && load.stillWanted();
}

filekitcore::WorkerPool& factPool() {
    static auto& pool = filekitcore::WorkerPool::lifelong("cmpdetail", 2);
    return pool;
}

}  // namespace compare_detail

using namespace compare_detail;

CompareDetailController::CompareDetailController() = default;

CompareDetailController::CompareDetailController(std::shared_ptr<commands::CompareDetailFiles> files, MakeHost makeHost)
    : d_(std::make_unique<Parts>()) {
    Parts& d = *d_;
    d.files = std::move(files);
    d.view = new CompareDetailView;
    d.compareView = new EditorCompareView(d.view);
    d.view->compare = d.compareView;
    d.view->pin(d.compareView);
    d.textPair = new QuickLookPairView(true, makeHost);
    d.metadataPair = new QuickLookPairView(false, makeHost);
    d.quickLookBar = new CompareDecisionBar;
    d.metadataBar = new CompareDecisionBar;
    d.view->quickLookStack()->addWidget(d.textPair, 1);
    d.view->quickLookStack()->addWidget(d.quickLookBar);
    d.view->metadataStack()->addWidget(d.metadataPair, 1);
    d.view->metadataStack()->addWidget(d.metadataBar);
    d.view->showLoading({});
    d.quickLookBar->install(buttons(true, {}), {});
    d.metadataBar->install(buttons(true, {}), {});

    std::weak_ptr<bool> alive = alive_;
    auto finish = [this, alive](const std::string& id) {
        if (alive.expired() || !d_->isOpen) return;
        d_->isOpen = false;
        if (id == "mergeLeft" || id == "mergeRight") return;
        std::optional<CompareSide> winner;
        if (id == "leftWins") winner = CompareSide::left;
        if (id == "rightWins") winner = CompareSide::right;
        if (onDecision) onDecision(winner);
    };
    d.compareView->onChoice = finish;
    d.quickLookBar->onChoose = finish;
    d.metadataBar->onChoose = finish;
    d.compareView->onMerge = [this, alive](CompareSide side, const std::string& text) {
        if (alive.expired() || !d_->isOpen || !d_->loaded) return;
        const CompareDetailLoaded& l = *d_->loaded;
        const bool left = side == CompareSide::left;
        commands::CompareMergeRequest request{l.row.id,
                                              side,
                                              left ? l.leftPath : l.rightPath,
                                              left ? l.left : l.right,
                                              left ? l.leftBytes : l.rightBytes,
                                              text,
                                              left ? l.leftFormat : l.rightFormat};
        if (onMerge) onMerge(request);
    };
    d.view->onCancel = [this, alive] {
        if (alive.expired() || !d_->isOpen) return;
        d_->isOpen = false;
        if (onDecision) onDecision(std::nullopt);
    };
}

CompareDetailController::~CompareDetailController() {
    *alive_ = false;
    cancelLoad();
    if (d_ && d_->compareView) {
        d_->compareView->onChoice = nullptr;
        d_->compareView->onMerge = nullptr;
    }
}

QWidget* CompareDetailController::view() { return d_ ? d_->view.data() : nullptr; }
QWidget* CompareDetailController::compareView() { return d_ ? d_->compareView : nullptr; }
std::optional<CompareDetailKind> CompareDetailController::kind() const { return d_ ? d_->kind : std::nullopt; }
bool CompareDetailController::isOpen() const { return d_ && d_->isOpen; }

void CompareDetailController::setChordCommand(
    std::function<std::optional<commands::CommandID>(const commands::KeyChord&)> lookUp) {
    if (!d_) return;
    d_->chordCommand = std::move(lookUp);
    std::weak_ptr<bool> alive = alive_;
    d_->compareView->chordCommand = [this, alive](const commands::KeyChord& chord) -> std::optional<commands::CommandID> {
        if (alive.expired() || !d_->chordCommand) return std::nullopt;
        return d_->chordCommand(chord);
    };
}

void CompareDetailController::setKeymap(std::function<commands::Keymap()> keymap) {
    if (!d_) return;
    d_->keymap = std::move(keymap);
    std::weak_ptr<bool> alive = alive_;
    d_->compareView->keymap = [this, alive] {
        if (alive.expired()) return commands::Keymap::builtInPreset();
        return d_->currentKeymap();
    };
}

void CompareDetailController::reset() {
    if (!d_) return;
    d_->loaded.reset();
    d_->isOpen = false;
    d_->kind.reset();
    // Ends a comparison the text view may still be computing; no decision reaches the host.
    d_->compareView->onDecision = nullptr;
    if (auto cancel = d_->compareView->cancelID()) {
        if (d_->compareView->isActive()) d_->compareView->decide(*cancel);
    }
    d_->textPair->closePreviews();
    d_->view->showLoading({});
}

// --- Button sets -------------------------------------------------------------------------------

std::vector<CompareButton> CompareDetailController::buttons(bool decisionsEnabled, const ArchiveSides& archiveSides) {
    const bool rightArchive = archiveSides.contains(CompareSide::right);
    const bool leftArchive = archiveSides.contains(CompareSide::left);
    return {
        {"leftWins", paneUIResolved("Links gilt →"), "zorv.compare.detail.leftWins",
         paneUIResolved("Die linke Fassung gilt: Richtung nach rechts. Geschrieben wird erst mit Abgleichen."),
         CompareButton::Role::plain(), decisionsEnabled && !rightArchive},
        {"rightWins", paneUIResolved("← Rechts gilt"), "zorv.compare.detail.rightWins",
         paneUIResolved("Die rechte Fassung gilt: Richtung nach links. Geschrieben wird erst mit Abgleichen."),
         CompareButton::Role::plain(), decisionsEnabled && !leftArchive},
        cancelButton(),
    };
}

std::vector<CompareButton> CompareDetailController::textButtons(bool decisionsEnabled,
                                                                const std::optional<std::string>& mergeRefusal,
                                                                const ArchiveSides& archiveSides) {
    std::vector<CompareButton> out = buttons(decisionsEnabled, archiveSides);
    CompareButton merge{"merge", paneUIResolved("Zusammenführen…"), "zorv.compare.merge.begin",
                        mergeRefusal ? *mergeRefusal
                                     : paneUIResolved("Je Unterschied wählen, welche Seite gilt; die Mischung öffnet im "
                                                      "Editor, ungesichert"),
                        CompareButton::Role::mergeBegin(), !mergeRefusal};
    out.insert(out.end() - 1, std::move(merge));
    return out;
}

std::vector<CompareButton> CompareDetailController::mergeButtons() {
    auto tip = [](const char* format) { return paneUIResolved({format, {saveGlyph()}}); };
    return {
        {"mergeLeft", paneUIResolved("Mischung nach links…"), "zorv.compare.merge.toLeft",
         tip("Die Mischung im Editor für die linke Datei öffnen, ungesichert; gesichert wird erst dort mit %@"),
         CompareButton::Role::mergeApply(CompareSide::left), true},
        {"mergeRight", paneUIResolved("Mischung nach rechts…"), "zorv.compare.merge.toRight",
         tip("Die Mischung im Editor für die rechte Datei öffnen, ungesichert; gesichert wird erst dort mit %@"),
         CompareButton::Role::mergeApply(CompareSide::right), true},
        cancelButton(),
    };
}

std::string CompareDetailController::reasonText(const CompareRow& row, const ArchiveSides& archiveSides) {
    if (archiveSides.size() == 2) return archiveNever();
    if (row.isBundle || row.insideBundle) return paneUIResolved("Bündel: nur als Ganzes");
    return paneUIResolved("Für diese Zeile gibt es keine Richtung.");
}

// --- Loading -----------------------------------------------------------------------------------

namespace compare_detail {

// Shows the form the load arrived at and tells the host.
void display(CompareDetailController& self, CompareDetailController::Parts& d, const std::shared_ptr<Load>& load,
             CompareDetailKind kind, const FileFacts& facts) {
    using ArchiveSides = CompareDetailController::ArchiveSides;
    const CompareDetailLoad& request = load->request;
    const CompareRow& row = request.row;
    const std::string leftTitle = title("Links: ", load->leftPath);
    const std::string rightTitle = title("Rechts: ", load->rightPath);
    const std::string relative = joined(row.relativePath);
    ArchiveSides archiveSides;
    if (load->leftPath.isArchive()) archiveSides.insert(CompareSide::left);
    if (load->rightPath.isArchive()) archiveSides.insert(CompareSide::right);
    const bool decisions = commands::CompareRules::mayHaveDirection(row, archiveSides);
    d.reason = !decisions               ? CompareDetailController::reasonText(row, archiveSides)
               : !archiveSides.empty() ? archiveNever()
                                       : std::string();
    const std::vector<CompareButton> decisionSet = CompareDetailController::buttons(decisions, archiveSides);
    d.kind = kind;

    if (const CompareDetailKind::Text* text = kind.textValue()) {
        const commands::EditorTextFormat leftFormat = text->format;
        std::optional<commands::EditorTextFormat> rightFormat;
        if (load->rightBytes) rightFormat = commands::EditorTextCodec::format(*load->rightBytes);
        std::optional<std::string> refusal;
        if (!decisions) {
            refusal = d.reason;
        } else if (!archiveSides.empty()) {
            refusal = archiveNever();
        } else if (row.left->kind != filekitcore::FileKind::file || row.right->kind != filekitcore::FileKind::file) {
            refusal = paneUIResolved("Geht nicht: Nur zwei reguläre Dateien lassen sich zusammenführen.");
        } else if (!rightFormat) {
            refusal = paneUIResolved("Geht nicht: Eine Fassung lässt sich nicht als Text lesen.");
        } else if (leftFormat.encoding == rightFormat->encoding) {
            if (load->leftBytes && load->rightBytes) {
                d.loaded = CompareDetailLoaded{row,           *row.left,        *row.right,  load->leftPath, load->rightPath,
                                  *load->leftBytes, *load->rightBytes, leftFormat, *rightFormat};
            }
        } else {
            refusal = paneUIResolved("Geht nicht: Kodierung oder BOM der beiden Fassungen sind verschieden.");
        }
        CompareViewConfig config;
        config.leftTitle = leftTitle;
        config.rightTitle = rightTitle;
        config.leftDetail = request.formatter.size(*row.left, std::nullopt) + separator + request.formatter.date(*row.left);
        config.rightDetail =
            request.formatter.size(*row.right, std::nullopt) + separator + request.formatter.date(*row.right);
        config.summary = d.reason.empty() ? relative : relative + separator + d.reason;
        config.buttons = CompareDetailController::textButtons(decisions, refusal, archiveSides);
        config.defaultButton = "cancel";
        config.accessibilityLabel = relative;
        if (!refusal) {
            CompareMergeSetup merge;
            merge.defaultSide = row.direction == commands::CompareDirection::toRight ? CompareSide::left : CompareSide::right;
            merge.summary = relative + separator + CompareChoiceTexts::summary(d.currentKeymap());
            merge.buttons = CompareDetailController::mergeButtons();
            merge.defaultButton = "cancel";
            config.merge = std::move(merge);
        }
        d.compareView->show(config, text->left, text->right);
        d.view->loadingLabel()->hide();
        d.compareView->show();
        d.view->quickLookBlock()->hide();
        d.view->metadataBlock()->hide();
    } else if (kind.isQuickLook()) {
        const std::optional<bool> noFlag;
        d.textPair->show(
            {leftTitle, load->leftURL, QuickLookPairView::infoLines(*row.left, facts.leftPixels, request.formatter, noFlag),
             facts.leftLocked},
            {rightTitle, load->rightURL,
             QuickLookPairView::infoLines(*row.right, facts.rightPixels, request.formatter, noFlag), facts.rightLocked});
        d.quickLookBar->install(decisionSet, d.reason);
        d.view->loadingLabel()->hide();
        d.compareView->hide();
        d.view->metadataBlock()->hide();
        d.view->quickLookBlock()->show();
        d.view->setAccessibleName(QString::fromStdString(relative));
    } else {
        const bool checked = request.checkedContent && row.contentChecked;
        d.metadataPair->show(
            {leftTitle, std::nullopt, QuickLookPairView::infoLines(*row.left, std::nullopt, request.formatter, checked)},
            {rightTitle, std::nullopt, QuickLookPairView::infoLines(*row.right, std::nullopt, request.formatter, checked)});
        d.metadataBar->install(decisionSet, d.reason);
        d.view->loadingLabel()->hide();
        d.compareView->hide();
        d.view->quickLookBlock()->hide();
        d.view->metadataBlock()->show();
        d.view->setAccessibleName(QString::fromStdString(relative));
    }
    if (self.onReady) self.onReady();
}

// The form from the bytes read; previews first get their local files and what they need of them.
void classified(CompareDetailController& self, CompareDetailController::Parts& d, std::weak_ptr<bool> alive,
                const std::shared_ptr<Load>& load) {
    const CompareRow& row = load->request.row;
    CompareDetailKind kind = CompareDetailKind::classify(load->leftBytes, load->rightBytes, *row.left, *row.right);
    if (!kind.isQuickLook()) return display(self, d, load, std::move(kind), {});
    CompareDetailController::Parts* parts = &d;
    auto metadataOnly = [&self, parts, load] { display(self, *parts, load, CompareDetailKind::metadataOnly(), {}); };
    d.files->localURL(load->leftPath, *row.left, [&self, parts, alive, load, metadataOnly](std::optional<std::string> left) {
        if (alive.expired() || !isCurrent(*parts, *load)) return;
        if (!left) return metadataOnly();
        load->leftURL = std::move(left);
        parts->files->localURL(load->rightPath, *load->request.row.right,
                               [&self, parts, alive, load, metadataOnly](std::optional<std::string> right) {
            if (alive.expired() || !isCurrent(*parts, *load)) return;
            if (!right) return metadataOnly();
            load->rightURL = std::move(right);
            // The pixel sizes and the PDF lock read the files: on a worker.
            factPool().submit([&self, parts, alive, load] {
                FileFacts facts;
                facts.leftPixels = QuickLookPairView::pixelSize(*load->leftURL, load->request.row.left->name);
                facts.rightPixels = QuickLookPairView::pixelSize(*load->rightURL, load->request.row.right->name);
                facts.leftLocked = QuickLookPairView::isLockedPDF(*load->leftURL);
                facts.rightLocked = QuickLookPairView::isLockedPDF(*load->rightURL);
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [&self, parts, alive, load, facts] {
                        if (alive.expired() || !isCurrent(*parts, *load)) return;
                        display(self, *parts, load, CompareDetailKind::quickLook(), facts);
                    },
                    Qt::QueuedConnection);
            });
        });
    });
}

}  // namespace compare_detail

void CompareDetailController::show(const CompareDetailLoad& request, std::function<bool()> stillWanted) {
    if (!d_) return;
    const std::uint64_t number = ++d_->loads;
    clear(true);
    d_->isOpen = true;
    const CompareRow& row = request.row;
    if (!row.left || !row.right) return;

    auto load = std::make_shared<Load>(request);
    load->number = number;
    load->stillWanted = stillWanted ? std::move(stillWanted) : [] { return true; };
    auto pathOf = [&](CompareSide side) {
        if (request.sidePath) return request.sidePath(side, row.relativePath);
        FSPath path = side == CompareSide::left ? request.leftRoot : request.rightRoot;
        for (std::size_t i = 0; i + 1 < row.relativePath.size(); ++i) path = path.appending(row.relativePath[i]);
        return path.appending(side == CompareSide::left ? row.left->name : row.right->name);
    };
    load->leftPath = pathOf(CompareSide::left);
    load->rightPath = pathOf(CompareSide::right);
    d_->view->showLoading(paneUIResolved("Lade …"));

    std::weak_ptr<bool> alive = alive_;
    Parts* parts = d_.get();
    auto afterBytes = [this, alive, parts, load] {
        if (alive.expired() || !isCurrent(*parts, *load)) return;
        compare_detail::classified(*this, *parts, alive, load);
    };
    if (!CompareDetailKind::wantsBytes(*row.left, *row.right)) return afterBytes();
    d_->files->readBytes(load->leftPath, *row.left, [this, alive, load, afterBytes](std::optional<Bytes> left) {
        if (alive.expired() || !isCurrent(*d_, *load)) return;
        if (!left) return afterBytes();
        load->leftBytes = std::move(left);
        d_->files->readBytes(load->rightPath, *load->request.row.right, [load, afterBytes](std::optional<Bytes> right) {
            load->rightBytes = std::move(right);
            afterBytes();
        });
    });
}

}  // namespace zorvik::paneui
