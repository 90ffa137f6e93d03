#include "AppShell/Keymap/KeymapEditorModel.h"

#include "Commands/CommandRegistry.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"

#include <algorithm>

namespace zorvik::appshell {

using commands::CommandID;
using commands::KeyChord;
using commands::Keymap;
using commands::KeymapDraft;
namespace Glyphs = paneui::KeyChordGlyphs;

namespace {

// Texts that more than one message shares.
constexpr std::string_view danglingLinkPrefix = "„keymap.json“ zeigt auf ";
constexpr std::string_view danglingLinkSuffix = ", das es nicht gibt.";
constexpr std::string_view trashFailedPrefix = "Die alte Keymap-Datei ließ sich nicht in den Papierkorb legen: ";
constexpr std::string_view writeFailedPrefix = "Die Keymap-Datei ließ sich nicht schreiben: ";

// Text from the file system or an error, as valid UTF-8.
std::string shown(std::string_view text) { return filekitcore::unicode::withReplacementCharacters(text); }
std::string shownPath(const std::filesystem::path& path) { return shown(std::string_view(path.native())); }

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// Calls a completion exactly once: with the first result given, or with false when the last
// holder lets go of it without giving one (a reply that never comes).
class Once {
public:
    explicit Once(std::function<void(bool)> fn) : fn_(std::move(fn)) {}
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;
    ~Once() { operator()(false); }
    void operator()(bool result) {
        if (auto fn = std::exchange(fn_, nullptr)) fn(result);
    }

private:
    std::function<void(bool)> fn_;
};

}  // namespace

std::optional<CommandID> KeymapEditorSelection::resolve(const std::optional<CommandID>& current,
                                                        const std::vector<CommandID>& visible, bool engaged) {
    if (current && std::ranges::find(visible, *current) != visible.end()) return current;
    if (!engaged || visible.empty()) return std::nullopt;
    return visible.front();
}

// -- creation and start ----------------------------------------------------------------------

std::shared_ptr<KeymapEditorModel> KeymapEditorModel::make(commands::CommandRegistry registry, Hooks hooks,
                                                           filekitcore::MainQueue& mainQueue) {
    return std::shared_ptr<KeymapEditorModel>(new KeymapEditorModel(std::move(registry), std::move(hooks), mainQueue));
}

KeymapEditorModel::KeymapEditorModel(commands::CommandRegistry registry, Hooks hooks, filekitcore::MainQueue& mainQueue)
    : registry_(std::make_unique<const commands::CommandRegistry>(std::move(registry))),
      hooks_(std::move(hooks)),
      mainQueue_(mainQueue),
      draft_(Keymap::builtInPreset(), Keymap::builtInPreset()) {
    Start first = start(hooks_.readSnapshot());
    draft_ = std::move(first.draft);
    fingerprint_ = std::move(first.fingerprint);
    problem_ = std::move(first.problem);
    unknownLines_ = std::move(first.unknownLines);
    candidates_ = std::move(first.candidates);
}

KeymapEditorModel::~KeymapEditorModel() = default;

KeymapEditorModel::Start KeymapEditorModel::start(const KeymapSnapshot& snapshot) {
    const Keymap& preset = Keymap::builtInPreset();
    Start out{KeymapDraft(preset, preset), snapshot.fingerprint, std::nullopt, {}, {}};
    if (const Keymap* valid = snapshot.valid()) {
        out.draft = KeymapDraft(preset, *valid);
        out.unknownLines = snapshot.unknownLines;
    } else if (const KeymapProblem* problem = snapshot.problem()) {
        out.problem = *problem;
        if (const auto* warning = problem->asWarning()) {
            out.draft = KeymapDraft(preset, warning->loaded);
            out.unknownLines = snapshot.unknownLines;
            out.candidates = warning->ambiguous;
        }
    }
    return out;
}

void KeymapEditorModel::apply(Start start) {
    setDraft(std::move(start.draft));
    setFingerprint(std::move(start.fingerprint));
    setProblem(std::move(start.problem));
    setUnknownLines(std::move(start.unknownLines));
    setCandidates(std::move(start.candidates));
    setChosen({});
    endCapture();
    setMessage(std::nullopt);
    reconcileSelection(true);
}

// -- fields ----------------------------------------------------------------------------------

void KeymapEditorModel::changeDraft(const std::function<void(KeymapDraft&)>& change) {
    KeymapDraft before = draft_;
    change(draft_);
    setDiscardedOnLeave(false);
    if (draft_ != before) {
        rowsChanged();
        changes_.notify(Field::draft);
    }
}

void KeymapEditorModel::setDraft(KeymapDraft draft) {
    changeDraft([&](KeymapDraft& d) { d = std::move(draft); });
}

#define ZORVIK_KEYMAP_EDITOR_SETTER(Name, member, Type, field, extra) \
    void KeymapEditorModel::Name(Type value) {                      \
        if (member == value) return;                                \
        member = std::move(value);                                  \
        extra;                                                      \
        changes_.notify(Field::field);                              \
    }

ZORVIK_KEYMAP_EDITOR_SETTER(setFingerprint, fingerprint_, KeymapFingerprint, fingerprint, (void)0)
ZORVIK_KEYMAP_EDITOR_SETTER(setProblem, problem_, std::optional<KeymapProblem>, problem, (void)0)
ZORVIK_KEYMAP_EDITOR_SETTER(setUnknownLines, unknownLines_, std::vector<commands::RawKeymapLine>, unknownLines, (void)0)
ZORVIK_KEYMAP_EDITOR_SETTER(setCandidates, candidates_, Ambiguities, candidates, rowsChanged())
ZORVIK_KEYMAP_EDITOR_SETTER(setChosen, chosen_, std::unordered_set<KeyChord>, chosen, rowsChanged())
ZORVIK_KEYMAP_EDITOR_SETTER(setQuery, query_, std::string, query, rowsChanged())
ZORVIK_KEYMAP_EDITOR_SETTER(setCaptureTarget, captureTarget_, std::optional<CommandID>, captureTarget, (void)0)
ZORVIK_KEYMAP_EDITOR_SETTER(setMessage, message_, std::optional<KeymapEditorMessage>, message, (void)0)
ZORVIK_KEYMAP_EDITOR_SETTER(setSelection, selection_, std::optional<CommandID>, selection, (void)0)
ZORVIK_KEYMAP_EDITOR_SETTER(setListEngaged, listEngaged_, bool, listEngaged, (void)0)
ZORVIK_KEYMAP_EDITOR_SETTER(setSelectionChosenInList, selectionChosenInList_, bool, selectionChosenInList, (void)0)
ZORVIK_KEYMAP_EDITOR_SETTER(setCaptureFromList, captureFromList_, bool, captureFromList, (void)0)
ZORVIK_KEYMAP_EDITOR_SETTER(setDiscardedOnLeave, discardedOnLeave_, bool, discardedOnLeave, (void)0)

#undef ZORVIK_KEYMAP_EDITOR_SETTER

void KeymapEditorModel::requestListFocus() {
    ++listFocusRequest_;
    changes_.notify(Field::listFocusRequest);
}

void KeymapEditorModel::nextPass(std::function<void()> work) { mainQueue_.post(std::move(work)); }

// -- derived ---------------------------------------------------------------------------------

const std::vector<KeymapEditorRow>& KeymapEditorModel::rows() const {
    if (!rowsValid_) {
        rows_ = KeymapEditorRows::make(draft_, *registry_, query_, openAmbiguities());
        rowsValid_ = true;
        ++rowBuilds_;
    }
    return rows_;
}

const KeymapEditorRow* KeymapEditorModel::row(const CommandID& id) const {
    const auto& all = rows();
    auto it = std::ranges::find(all, id, &KeymapEditorRow::id);
    return it == all.end() ? nullptr : &*it;
}

bool KeymapEditorModel::hasRow(const CommandID& id) const { return row(id) != nullptr; }

KeymapEditorModel::Ambiguities KeymapEditorModel::openAmbiguities() const {
    Ambiguities out;
    for (const auto& [chord, commands] : candidates_) {
        if (commands.size() < 2 || chosen_.contains(chord)) continue;
        if (draft_.effective().command(chord) != commands.front()) continue;
        out.emplace(chord, commands);
    }
    return out;
}

std::vector<std::string> KeymapEditorModel::problemBannerLines() const {
    if (!problem_) return {};
    if (const auto* discarded = problem_->asDiscarded()) {
        if (discarded->reason.kind == KeymapDiscardReason::Kind::danglingLink)
            return {std::string(danglingLinkPrefix) + shown(discarded->reason.text) + std::string(danglingLinkSuffix) +
                    " Der Editor zeigt die Vorlage; sichern lässt sich erst, wenn das Ziel wieder da ist oder der Link "
                    "entfernt ist."};
        return {"Die Keymap-Datei hat einen Fehler: " + shown(discarded->reason.text) +
                ". Der Editor zeigt die Vorlage; beim Sichern kommt die Datei zuerst in den Papierkorb."};
    }
    const auto& warning = *problem_->asWarning();
    std::vector<std::string> lines;
    if (!warning.unknownFields.empty()) {
        std::vector<std::string> fields;
        for (const auto& field : warning.unknownFields) fields.push_back(shown(field));
        lines.push_back("Die Keymap-Datei enthält Felder, die der Editor nicht kennt: " + joined(fields, ", ") + ".");
    }
    if (!warning.ambiguous.empty()) {
        std::vector<std::pair<std::string, KeyChord>> chords;
        for (const auto& [chord, unused] : warning.ambiguous) chords.emplace_back(chord.text(), chord);
        std::ranges::stable_sort(chords, {}, &std::pair<std::string, KeyChord>::first);
        std::vector<std::string> glyphs;
        for (const auto& [text, chord] : chords) glyphs.push_back(Glyphs::text(chord));
        lines.push_back("Die Keymap-Datei nennt dieselbe Taste mehrfach: " + joined(glyphs, ", ") + ".");
    }
    lines.emplace_back(
        "Der Editor zeigt die Belegung, die Zorvik daraus anwendet; beim Sichern kommt die Datei zuerst in den "
        "Papierkorb.");
    if (std::ranges::any_of(warning.ambiguous, [](const auto& entry) { return entry.second.size() >= 2; }))
        lines.emplace_back("Markierte Tasten haben mehrere Befehle zur Wahl; ohne Wahl bleibt der angewandte.");
    return lines;
}

std::vector<std::string> KeymapEditorModel::bannerLines() const {
    std::vector<std::string> lines = problemBannerLines();
    if (!unknownLines_.empty()) {
        std::vector<std::string> parts;
        for (const auto& line : unknownLines_) parts.push_back(shown(line.chord) + ": " + shown(line.command));
        lines.push_back("Die Keymap-Datei enthält Befehle, die diese Version nicht kennt: " + joined(parts, ", ") +
                        ". Zorvik überspringt diese Zeilen und schreibt sie beim Sichern unverändert mit, solange Sie "
                        "dieselbe Taste nicht selbst belegen.");
    }
    return lines;
}

// -- selection, search, capture --------------------------------------------------------------

void KeymapEditorModel::reconcileSelection(bool fallBackToFirstRow) {
    std::vector<CommandID> visible;
    for (const auto& r : rows()) visible.push_back(r.id);
    auto resolved = KeymapEditorSelection::resolve(selection_, visible, fallBackToFirstRow && listEngaged_);
    if (resolved == selection_) return;
    setSelection(std::move(resolved));
    setSelectionChosenInList(false);
}

void KeymapEditorModel::select(const std::optional<CommandID>& id) {
    if (id != selection_) {
        setSelection(id);
        setSelectionChosenInList(id.has_value());
    }
    setListEngaged(true);
}

void KeymapEditorModel::clickRow(const CommandID& id, bool listHasFocus) {
    if (!hasRow(id)) return;
    setSelection(id);
    setSelectionChosenInList(true);
    setListEngaged(true);
    if (!listHasFocus) requestListFocus();
}

void KeymapEditorModel::submitSearch() {
    endCapture();
    setSelectionChosenInList(false);
    requestListFocus();
}

bool KeymapEditorModel::handleListKey(KeymapEditorListKey key) {
    if (!selection_) return true;
    const KeymapEditorRow* selected = row(*selection_);
    if (selected == nullptr) return true;
    switch (key) {
        case KeymapEditorListKey::capture:
            setCaptureTarget(selection_);
            setCaptureFromList(false);
            setCaptureFromList(true);
            if (hooks_.holdHeldKey) hooks_.holdHeldKey();
            break;
        case KeymapEditorListKey::reset:
            if (!selected->isDefault && selectionChosenInList_) resetCommand(*selection_, false);
            break;
    }
    return true;
}

std::optional<KeyChordFinding> KeymapEditorModel::rejection(const KeyChord& chord, const CommandID& command,
                                                            const Keymap& keymap) {
    for (const KeyChordFinding& finding : KeyChordPolicy::check(chord, command, keymap))
        if (finding.kind == KeyChordFinding::Kind::rejected) return finding;
    return std::nullopt;
}

void KeymapEditorModel::captured(const KeyChord& chord) {
    if (!captureTarget_) return;
    const CommandID target = *captureTarget_;
    if (auto finding = rejection(chord, target, draft_.effective())) {
        setMessage(KeymapEditorMessage::error(finding->text()));
        return;
    }
    changeDraft([&](KeymapDraft& d) { d.assign(chord, target); });
    reconcileSelection(true);
    setMessage(std::nullopt);
}

void KeymapEditorModel::captureEnded(KeyCaptureEnd end) {
    if (!captureTarget_) return;
    switch (end) {
        case KeyCaptureEnd::taken:
        case KeyCaptureEnd::cancelled: {
            const bool fromList = captureFromList_;
            endCapture();
            if (fromList) requestListFocus();
            break;
        }
        case KeyCaptureEnd::lostFocus:
        case KeyCaptureEnd::lostKey:
        case KeyCaptureEnd::windowClosed: endCapture(); break;
        case KeyCaptureEnd::removed:
        case KeyCaptureEnd::endedByModel:
        case KeyCaptureEnd::focusRefused:
            // The old field of a capture begun meanwhile for another command ends late; only
            // the capture it belonged to may end.
            nextPass([weak = weak_from_this(), target = *captureTarget_] {
                auto self = weak.lock();
                if (self && self->captureTarget_ == target) self->endCapture();
            });
            break;
    }
}

void KeymapEditorModel::endCapture() {
    setCaptureTarget(std::nullopt);
    setCaptureFromList(false);
}

void KeymapEditorModel::chooseCandidate(const CommandID& id, const KeyChord& chord) {
    endCapture();
    if (auto finding = rejection(chord, id, draft_.effective())) {
        setMessage(KeymapEditorMessage::error(finding->text()));
        return;
    }
    changeDraft([&](KeymapDraft& d) { d.assign(chord, id); });
    auto chosen = chosen_;
    chosen.insert(chord);
    setChosen(std::move(chosen));
    reconcileSelection(true);
    setMessage(std::nullopt);
}

void KeymapEditorModel::resetCommand(const CommandID& id, bool fallBackToFirstRow) {
    endCapture();
    changeDraft([&](KeymapDraft& d) { d.resetCommand(id); });
    reconcileSelection(fallBackToFirstRow);
}

// -- saving, resetting, leaving --------------------------------------------------------------

std::optional<KeymapEditorMessage> KeymapEditorModel::trashedMessage(const Landing& landing) {
    switch (landing.kind) {
        case Landing::Kind::trashed: return KeymapEditorMessage::info("In den Papierkorb gelegt: " + shownPath(landing.url));
        case Landing::Kind::trashedUnknownLocation: return KeymapEditorMessage::info("In den Papierkorb gelegt.");
        case Landing::Kind::none: break;
    }
    return std::nullopt;
}

void KeymapEditorModel::report(const filekitcore::AnyError& error) {
    const auto* save = error.as<KeymapSaveError>();
    if (save == nullptr) {
        setMessage(KeymapEditorMessage::error(std::string(writeFailedPrefix) + KeymapStorage::describe(error)));
        return;
    }
    using Kind = KeymapSaveError::Kind;
    // The text by where the old file went: its path after the first, or one of the others.
    auto byLanding = [](const Landing& landing, std::string_view trashedAt, std::string_view trashedSomewhere,
                        std::string_view notMoved) {
        switch (landing.kind) {
            case Landing::Kind::trashed: return std::string(trashedAt) + shownPath(landing.url);
            case Landing::Kind::trashedUnknownLocation: return std::string(trashedSomewhere);
            case Landing::Kind::none: break;
        }
        return std::string(notMoved);
    };
    switch (save->kind) {
        case Kind::probeFailed: {
            const auto chord = KeyChord::parse(save->text);
            setMessage(KeymapEditorMessage::error("Diese Belegung lässt sich nicht als Datei schreiben: " +
                                                  (chord ? Glyphs::text(*chord) : shown(save->text))));
            return;
        }
        case Kind::danglingLink:
            setMessage(KeymapEditorMessage::error(std::string(danglingLinkPrefix) + shown(save->text) +
                                                  std::string(danglingLinkSuffix)));
            return;
        case Kind::notWritable:
            setMessage(KeymapEditorMessage::error("Die Keymap-Datei ist schreibgeschützt: " + shown(save->text)));
            return;
        case Kind::writeFailed:
            setMessage(KeymapEditorMessage::error(std::string(writeFailedPrefix) + shown(save->text)));
            return;
        case Kind::trashFailed:
            setMessage(KeymapEditorMessage::error(std::string(trashFailedPrefix) + shown(save->text)));
            return;
        case Kind::placeFailed:
            if (save->landing.kind != Landing::Kind::none) setFingerprint(KeymapFingerprint::missing());
            setMessage(KeymapEditorMessage::error(
                byLanding(save->landing, "Die neue Keymap-Datei ließ sich nicht einsetzen; die alte liegt im Papierkorb: ",
                          "Die neue Keymap-Datei ließ sich nicht einsetzen; die alte liegt im Papierkorb.",
                          "Die neue Keymap-Datei ließ sich nicht einsetzen; die alte liegt wieder an ihrem Platz.")));
            return;
        case Kind::readBackFailed:
            setFingerprint(KeymapFingerprint::bytes(save->written));
            setMessage(KeymapEditorMessage::error(byLanding(
                save->landing,
                "Die Keymap-Datei wurde geschrieben, weicht beim Zurücklesen aber ab. Es gilt jetzt, was in der Datei "
                "steht; der Entwurf bleibt hier offen. Die alte liegt im Papierkorb: ",
                "Die Keymap-Datei wurde geschrieben, weicht beim Zurücklesen aber ab. Es gilt jetzt, was in der Datei "
                "steht; der Entwurf bleibt hier offen. Die alte liegt im Papierkorb.",
                "Die Keymap-Datei wurde geschrieben, weicht beim Zurücklesen aber ab. Es gilt jetzt, was in der Datei "
                "steht; der Entwurf bleibt hier offen.")));
            if (hooks_.didSave) hooks_.didSave();
            return;
    }
}

void KeymapEditorModel::save(Completion completion) {
    endCapture();
    write(false, std::move(completion));
}

void KeymapEditorModel::write(bool replaceForeign, Completion completion) {
    auto once = std::make_shared<Once>(std::move(completion));
    auto outcome = hooks_.writeFile(draft_.effective(), fingerprint_, replaceForeign);
    if (!outcome) {
        report(outcome.error());
        (*once)(false);
        return;
    }
    if (const auto* saved = outcome->saved()) {
        changeDraft([](KeymapDraft& d) { d.markSaved(); });
        setDiscardedOnLeave(false);
        setFingerprint(KeymapFingerprint::bytes(saved->bytes));
        setProblem(std::nullopt);
        setCandidates({});
        setChosen({});
        reconcileSelection(true);
        setMessage(trashedMessage(saved->landing));
        if (hooks_.didSave) hooks_.didSave();
        (*once)(true);
        return;
    }
    const auto& changed = *outcome->changedExternally();
    if (auto trashed = trashedMessage(changed.landing)) setMessage(std::move(trashed));
    hooks_.confirm(KeymapEditorQuestion::changedExternally,
                   [weak = weak_from_this(), once, snapshot = changed.snapshot](KeymapEditorAnswer answer) {
                       auto self = weak.lock();
                       if (!self) return (*once)(false);
                       self->endCapture();
                       switch (answer) {
                           case KeymapEditorAnswer::reload:
                               self->apply(start(snapshot));
                               if (self->hooks_.didSave) self->hooks_.didSave();
                               return (*once)(false);
                           case KeymapEditorAnswer::saveAnyway:
                               return self->write(true, [once](bool written) { (*once)(written); });
                           default: return (*once)(false);
                       }
                   });
}

void KeymapEditorModel::resetToPreset() {
    endCapture();
    if (!draft_.isDirty()) return performResetToPreset();
    hooks_.confirm(KeymapEditorQuestion::discardChangesToReset, [weak = weak_from_this()](KeymapEditorAnswer answer) {
        auto self = weak.lock();
        if (self && answer == KeymapEditorAnswer::discard) self->performResetToPreset();
    });
}

void KeymapEditorModel::performResetToPreset() {
    auto landing = hooks_.trashFile();
    if (!landing) {
        setMessage(KeymapEditorMessage::error(std::string(trashFailedPrefix) + KeymapStorage::describe(landing.error())));
        return;
    }
    changeDraft([](KeymapDraft& d) {
        d.resetAll();
        d.markSaved();
    });
    setDiscardedOnLeave(false);
    setFingerprint(KeymapFingerprint::missing());
    setProblem(std::nullopt);
    setUnknownLines({});
    setCandidates({});
    setChosen({});
    setMessage(trashedMessage(*landing));
    reconcileSelection(true);
    if (hooks_.didSave) hooks_.didSave();
}

void KeymapEditorModel::requestLeave(Completion completion) {
    auto once = std::make_shared<Once>(std::move(completion));
    endCapture();
    if (!keepsUnsavedEdits()) return (*once)(true);
    hooks_.confirm(KeymapEditorQuestion::unsavedChanges, [weak = weak_from_this(), once](KeymapEditorAnswer answer) {
        auto self = weak.lock();
        if (!self) return (*once)(false);
        switch (answer) {
            case KeymapEditorAnswer::save: return self->save([once](bool written) { (*once)(written); });
            case KeymapEditorAnswer::discard:
                self->setDiscardedOnLeave(self->draft_.isDirty());
                return (*once)(true);
            default: return (*once)(false);
        }
    });
}

void KeymapEditorModel::requestClose(std::function<void()> close) {
    requestLeave([close = std::move(close)](bool leave) {
        if (leave && close) close();
    });
}

}  // namespace zorvik::appshell
