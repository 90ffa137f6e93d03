// The key map editor model over a real key map storage in a temporary folder, with the user's
// answers scripted: the start from each file state, banner lines, ambiguous chords, selection,
// list keys, capture, and the file side: saving, the changed-on-disk question, error reports,
// resetting to the preset and leaving.

#include "AppShell/Keymap/KeymapEditorModel.h"

#include "KeymapTesting.h"

#include "Commands/CommandRegistry.h"
#include "FileKitCore/Concurrency/MainQueue.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::CommandID;
using commands::CommandRegistry;
using commands::KeyChord;
using commands::Keymap;
using Field = KeymapEditorModel::Field;
namespace fs = std::filesystem;

KeyChord chord(const char* text) { return *KeyChord::parse(text); }

class KeymapEditorModelTest : public testing::KeymapStorageTest {
public:
    // Answers given in order; with none left the question waits in `pending`.
    std::deque<KeymapEditorAnswer> answers;
    std::vector<KeymapEditorQuestion> asked;
    std::vector<KeymapEditorModel::Reply> pending;
    int saves = 0;
    int holds = 0;
    filekitcore::ManualMainQueue queue;
    // Replaces the storage's write when set.
    std::function<std::expected<KeymapStorage::SaveOutcome, filekitcore::AnyError>()> fakeWrite;

    std::shared_ptr<KeymapEditorModel> makeModel() {
        KeymapEditorModel::Hooks hooks;
        hooks.readSnapshot = [this] { return storage->readSnapshot(); };
        hooks.writeFile = [this](const Keymap& keymap, const KeymapFingerprint& expected, bool replaceForeign)
            -> std::expected<KeymapStorage::SaveOutcome, filekitcore::AnyError> {
            if (fakeWrite) return fakeWrite();
            auto outcome = storage->save(keymap, expected, replaceForeign);
            if (!outcome) return std::unexpected(filekitcore::AnyError(outcome.error()));
            return *outcome;
        };
        hooks.trashFile = [this] { return storage->reset(); };
        hooks.didSave = [this] { ++saves; };
        hooks.confirm = [this](KeymapEditorQuestion question, KeymapEditorModel::Reply reply) {
            asked.push_back(question);
            if (answers.empty()) return pending.push_back(std::move(reply));
            auto answer = answers.front();
            answers.pop_front();
            reply(answer);
        };
        hooks.holdHeldKey = [this] { ++holds; };
        return KeymapEditorModel::make(CommandRegistry::standard(), std::move(hooks), queue);
    }
    void TearDown() override {
        queue.drain();
        KeymapStorageTest::TearDown();
    }
    static std::vector<CommandID> visible(const KeymapEditorModel& model) {
        std::vector<CommandID> out;
        for (const auto& row : model.rows()) out.push_back(row.id);
        return out;
    }
};

TEST_F(KeymapEditorModelTest, StartsFromEachFileState) {
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // none: no file
        bool showsPreset;
        std::vector<std::string> banner;
    };
    const std::string unknownTail =
        ". Zorvik überspringt diese Zeilen und schreibt sie beim Sichern unverändert mit, solange Sie dieselbe Taste "
        "nicht selbst belegen.";
    const Case cases[] = {
        {"missing", std::nullopt, true, {}},
        {"valid with unknown lines",
         R"({"version":1,"bindings":{"cmd+opt+shift+u":"frobnicate","F9":"gone.one","cmd+opt+shift+k":"markAll","a":"zz"}})",
         false,
         {"Die Keymap-Datei enthält Befehle, die diese Version nicht kennt: F9: gone.one, a: zz, "
          "cmd+opt+shift+u: frobnicate" +
          unknownTail}},
        {"invalid", "{nope", true, {}},
        {"unknown fields", R"({"version":1,"zeta":0,"alpha":true,"bindings":{"cmd+opt+shift+k":"markAll"}})", false,
         {"Die Keymap-Datei enthält Felder, die der Editor nicht kennt: alpha, zeta.",
          "Der Editor zeigt die Belegung, die Zorvik daraus anwendet; beim Sichern kommt die Datei zuerst in den "
          "Papierkorb."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(file, ec);
        if (c.bytes) write(*c.bytes);
        auto model = makeModel();
        const auto snapshot = storage->readSnapshot();
        EXPECT_EQ(model->fingerprint(), snapshot.fingerprint);
        EXPECT_EQ(model->draft().effective() == Keymap::builtInPreset(), c.showsPreset);
        EXPECT_FALSE(model->draft().isDirty());
        if (std::string(c.name) == "invalid") {
            ASSERT_EQ(model->bannerLines().size(), 1u);
            EXPECT_TRUE(model->bannerLines()[0].starts_with("Die Keymap-Datei hat einen Fehler: "));
            EXPECT_TRUE(model->bannerLines()[0].ends_with(
                ". Der Editor zeigt die Vorlage; beim Sichern kommt die Datei zuerst in den Papierkorb."));
            EXPECT_TRUE(model->problem().has_value());
        } else {
            EXPECT_EQ(model->bannerLines(), c.banner);
        }
        EXPECT_FALSE(model->selection());
    }

    // A link to nothing, with a target that is not UTF-8: shown replaced, never dropped.
    std::error_code ec;
    fs::remove(file, ec);
    fs::create_symlink(root / "gone\xff.json", file);
    auto model = makeModel();
    EXPECT_EQ(model->bannerLines(),
              (std::vector<std::string>{"„keymap.json“ zeigt auf " + (root / "gone\xEF\xBF\xBD.json").string() +
                                        ", das es nicht gibt. Der Editor zeigt die Vorlage; sichern lässt sich erst, "
                                        "wenn das Ziel wieder da ist oder der Link entfernt ist."}));
}

TEST_F(KeymapEditorModelTest, AmbiguousChordStaysOpenUntilChosenOrTakenByAnother) {
    const std::string twice = R"({"version":1,"bindings":{"cmd+k":"markAll","CMD+k":"markNone"}})";
    const KeyChord k = chord("cmd+k");
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "choosing" : "capturing for a third command");
        write(twice);
        auto model = makeModel();
        ASSERT_EQ(model->candidates().count(k), 1u);
        const auto candidates = model->candidates().at(k);
        ASSERT_EQ(candidates.size(), 2u);
        EXPECT_EQ(model->draft().effective().command(k), candidates[0]);
        EXPECT_EQ(model->bannerLines(),
                  (std::vector<std::string>{
                      "Die Keymap-Datei nennt dieselbe Taste mehrfach: Strg+K.",
                      "Der Editor zeigt die Belegung, die Zorvik daraus anwendet; beim Sichern kommt die Datei zuerst "
                      "in den Papierkorb.",
                      "Markierte Tasten haben mehrere Befehle zur Wahl; ohne Wahl bleibt der angewandte."}));
        EXPECT_TRUE(model->openAmbiguities().contains(k));
        const auto& owner = *std::ranges::find(model->rows(), candidates[0], &KeymapEditorRow::id);
        EXPECT_EQ(std::ranges::find(owner.keys, k, &KeymapEditorRow::Key::chord)->candidates, candidates);

        const Keymap before = model->draft().effective();
        if (way == 0) {
            model->chooseCandidate(candidates[0], k);
            EXPECT_TRUE(model->chosen().contains(k));
            EXPECT_EQ(model->draft().effective(), before);
        } else {
            model->setCaptureTarget(CommandID::markInvert);
            model->captured(k);
            EXPECT_EQ(model->draft().effective().command(k), CommandID::markInvert);
        }
        EXPECT_TRUE(model->openAmbiguities().empty());
        // The row that has the chord now carries no choice.
        for (const auto& row : model->rows())
            for (const auto& key : row.keys) EXPECT_TRUE(key.candidates.empty()) << row.id.rawValue;
    }
}

TEST_F(KeymapEditorModelTest, SelectionFallsBackToTheFirstRowOnlyOnceTheListIsEngaged) {
    auto model = makeModel();
    model->select(CommandID::copy);
    EXPECT_TRUE(model->selectionChosenInList());
    model->setListEngaged(false);  // as if never engaged: the search clears the selection
    model->setQuery("markieren");
    model->reconcileSelection(true);
    EXPECT_EQ(model->selection(), std::nullopt);

    model->setListEngaged(true);
    model->reconcileSelection(true);
    ASSERT_FALSE(visible(*model).empty());
    EXPECT_EQ(model->selection(), visible(*model).front());
    EXPECT_FALSE(model->selectionChosenInList());

    // Delete on a row the fallback selected resets nothing, even when it is not at its preset.
    const CommandID fallback = *model->selection();
    model->setCaptureTarget(fallback);
    model->captured(chord("cmd+opt+shift+F9"));
    model->endCapture();
    ASSERT_FALSE(model->draft().isDefault(fallback));
    EXPECT_TRUE(model->handleListKey(KeymapEditorListKey::reset));
    EXPECT_FALSE(model->draft().isDefault(fallback));
    // Chosen by a click it resets.
    model->clickRow(fallback, true);
    EXPECT_TRUE(model->handleListKey(KeymapEditorListKey::reset));
    EXPECT_TRUE(model->draft().isDefault(fallback));
}

TEST_F(KeymapEditorModelTest, ReturnCapturesAndTheFocusGoesBackToTheList) {
    auto model = makeModel();
    EXPECT_TRUE(model->handleListKey(KeymapEditorListKey::capture));  // no selection: nothing
    EXPECT_FALSE(model->captureTarget());
    EXPECT_EQ(holds, 0);

    model->select(CommandID::markInvert);
    EXPECT_TRUE(model->handleListKey(KeymapEditorListKey::capture));
    EXPECT_EQ(model->captureTarget(), CommandID::markInvert);
    EXPECT_TRUE(model->captureFromList());
    EXPECT_EQ(holds, 1);

    // A chord the menu keeps is refused; the capture goes on until the field ends it.
    model->captured(chord("cmd+c"));
    EXPECT_EQ(model->message(), KeymapEditorMessage::error("Strg+C ist fest vergeben und nicht belegbar."));
    EXPECT_FALSE(model->draft().isDirty());

    model->captured(chord("cmd+opt+shift+F9"));
    EXPECT_EQ(model->draft().effective().command(chord("cmd+opt+shift+F9")), CommandID::markInvert);
    EXPECT_EQ(model->message(), std::nullopt);
    const auto requests = model->listFocusRequest();
    model->captureEnded(KeyCaptureEnd::taken);
    EXPECT_FALSE(model->captureTarget());
    EXPECT_EQ(model->listFocusRequest(), requests + 1);

    // From a row's button the focus stays where it is.
    model->setCaptureTarget(CommandID::markInvert);
    model->captureEnded(KeyCaptureEnd::cancelled);
    EXPECT_EQ(model->listFocusRequest(), requests + 1);
}

TEST_F(KeymapEditorModelTest, LateEndOfAnOldCaptureFieldLeavesTheNewCaptureRunning) {
    auto model = makeModel();
    model->setCaptureTarget(CommandID::copy);
    model->captureEnded(KeyCaptureEnd::removed);
    model->setCaptureTarget(CommandID::move);  // a new capture began before the end's turn
    queue.drain();
    EXPECT_EQ(model->captureTarget(), CommandID::move);

    model->captureEnded(KeyCaptureEnd::endedByModel);
    EXPECT_EQ(model->captureTarget(), CommandID::move);
    queue.drain();
    EXPECT_FALSE(model->captureTarget());

    // The model gone before the pass: nothing happens.
    model->setCaptureTarget(CommandID::copy);
    model->captureEnded(KeyCaptureEnd::focusRefused);
    model.reset();
    EXPECT_EQ(queue.drain(), 1u);
}

TEST_F(KeymapEditorModelTest, RowsAreBuiltOnceAfterEachChangeAndMatchAFreshBuild) {
    auto model = makeModel();
    std::vector<Field> told;
    auto subscription = model->changes().subscribe([&](Field f) { told.push_back(f); });
    model->rows();
    const auto builds = model->rowBuilds();
    model->rows();
    model->bannerLines();
    EXPECT_EQ(model->rowBuilds(), builds);

    for (const char* text : {"k", "ko", "kop"}) {
        model->setQuery(text);
        model->rows();
        model->rows();
        EXPECT_EQ(model->rows(),
                  KeymapEditorRows::make(model->draft(), model->registry(), text, model->openAmbiguities()));
    }
    EXPECT_EQ(model->rowBuilds(), builds + 3);
    model->setQuery("kop");  // unchanged: no notice, no rebuild
    model->rows();
    EXPECT_EQ(model->rowBuilds(), builds + 3);
    EXPECT_EQ(told, (std::vector<Field>{Field::query, Field::query, Field::query}));
}

TEST_F(KeymapEditorModelTest, ChangedOnDiskAsksAndFollowsTheAnswer) {
    for (auto answer : {KeymapEditorAnswer::reload, KeymapEditorAnswer::saveAnyway, KeymapEditorAnswer::cancel}) {
        SCOPED_TRACE(static_cast<int>(answer));
        write(canonical({{"cmd+opt+shift+k", "markAll"}}));
        auto model = makeModel();
        model->resetCommand(CommandID::markAll, false);
        model->setCaptureTarget(CommandID::markNone);
        model->captured(chord("cmd+opt+shift+j"));
        write(canonical({{"cmd+opt+shift+u", "markNone"}}));  // another program
        saves = 0;
        answers = {answer};
        std::vector<bool> results;
        model->save([&](bool written) { results.push_back(written); });
        EXPECT_EQ(asked, std::vector<KeymapEditorQuestion>{KeymapEditorQuestion::changedExternally});
        asked.clear();
        ASSERT_EQ(results.size(), 1u);
        switch (answer) {
            case KeymapEditorAnswer::reload:
                EXPECT_FALSE(results[0]);
                EXPECT_FALSE(model->draft().isDirty());
                EXPECT_EQ(model->draft().effective().command(chord("cmd+opt+shift+u")), CommandID::markNone);
                EXPECT_EQ(saves, 1);
                break;
            case KeymapEditorAnswer::saveAnyway:
                EXPECT_TRUE(results[0]);
                EXPECT_FALSE(model->draft().isDirty());
                EXPECT_EQ(storage->readSnapshot().fingerprint, model->fingerprint());
                EXPECT_EQ(model->message()->text.rfind("In den Papierkorb gelegt: ", 0), 0u);
                EXPECT_EQ(trashed().size(), 1u);
                EXPECT_EQ(saves, 1);
                break;
            default:
                EXPECT_FALSE(results[0]);
                EXPECT_TRUE(model->draft().isDirty());
                EXPECT_EQ(read(), canonical({{"cmd+opt+shift+u", "markNone"}}));
                EXPECT_EQ(saves, 0);
                break;
        }
    }
}

TEST_F(KeymapEditorModelTest, SaveClearsProblemAndAmbiguitiesButKeepsUnknownLines) {
    write(R"({"version":1,"bindings":{"cmd+k":"markAll","CMD+k":"markNone","F9":"frobnicate"}})");
    auto model = makeModel();
    ASSERT_TRUE(model->problem());
    EXPECT_TRUE(model->canSave());
    bool written = false;
    model->save([&](bool ok) { written = ok; });
    EXPECT_TRUE(written);
    EXPECT_FALSE(model->problem());
    EXPECT_TRUE(model->candidates().empty());
    ASSERT_EQ(model->bannerLines().size(), 1u);
    EXPECT_TRUE(model->bannerLines()[0].starts_with("Die Keymap-Datei enthält Befehle, die diese Version nicht kennt"));
    EXPECT_EQ(model->fingerprint(), KeymapFingerprint::bytes(read()));
    EXPECT_EQ(saves, 1);
}

TEST_F(KeymapEditorModelTest, ReportsEveryStorageFailure) {
    const std::string trashedPath = "/tmp/Trash/keymap\xff.json";
    const std::string shownPath = "/tmp/Trash/keymap\xEF\xBF\xBD.json";
    struct Case {
        filekitcore::AnyError error;
        std::string text;
        std::optional<KeymapFingerprint> fingerprint;  // none: unchanged
        bool didSave;
    };
    using E = KeymapSaveError;
    const Case cases[] = {
        {E::make(E::Kind::probeFailed, "cmd+shift+z"), "Diese Belegung lässt sich nicht als Datei schreiben: Strg+Umschalt+Z", {}, false},
        {E::make(E::Kind::probeFailed, "no chord++"), "Diese Belegung lässt sich nicht als Datei schreiben: no chord++", {}, false},
        {E::make(E::Kind::danglingLink, "/x/y"), "„keymap.json“ zeigt auf /x/y, das es nicht gibt.", {}, false},
        {E::make(E::Kind::notWritable, "/k.json"), "Die Keymap-Datei ist schreibgeschützt: /k.json", {}, false},
        {E::make(E::Kind::writeFailed, "voll"), "Die Keymap-Datei ließ sich nicht schreiben: voll", {}, false},
        {E::make(E::Kind::trashFailed, "nein"), "Die alte Keymap-Datei ließ sich nicht in den Papierkorb legen: nein", {}, false},
        {E::placeFailed(Landing::trashed(trashedPath)),
         "Die neue Keymap-Datei ließ sich nicht einsetzen; die alte liegt im Papierkorb: " + shownPath,
         KeymapFingerprint::missing(), false},
        {E::placeFailed(Landing::trashedUnknownLocation()),
         "Die neue Keymap-Datei ließ sich nicht einsetzen; die alte liegt im Papierkorb.", KeymapFingerprint::missing(), false},
        {E::placeFailed(Landing::none()),
         "Die neue Keymap-Datei ließ sich nicht einsetzen; die alte liegt wieder an ihrem Platz.", {}, false},
        {E::readBackFailed("{}", Landing::trashed(trashedPath)),
         "Die Keymap-Datei wurde geschrieben, weicht beim Zurücklesen aber ab. Es gilt jetzt, was in der Datei steht; "
         "der Entwurf bleibt hier offen. Die alte liegt im Papierkorb: " + shownPath,
         KeymapFingerprint::bytes("{}"), true},
        {E::readBackFailed("{}", Landing::none()),
         "Die Keymap-Datei wurde geschrieben, weicht beim Zurücklesen aber ab. Es gilt jetzt, was in der Datei steht; "
         "der Entwurf bleibt hier offen.",
         KeymapFingerprint::bytes("{}"), true},
        {E::readBackFailed("{}", Landing::trashedUnknownLocation()),
         "Die Keymap-Datei wurde geschrieben, weicht beim Zurücklesen aber ab. Es gilt jetzt, was in der Datei steht; "
         "der Entwurf bleibt hier offen. Die alte liegt im Papierkorb.",
         KeymapFingerprint::bytes("{}"), true},
        {filekitcore::AnyError(filekitcore::PosixError(ENOSPC)),
         "Die Keymap-Datei ließ sich nicht schreiben: " +
             KeymapStorage::describe(filekitcore::AnyError(filekitcore::PosixError(ENOSPC))),
         {}, false},
    };
    write(canonical({{"cmd+opt+shift+k", "markAll"}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto model = makeModel();
        model->resetCommand(CommandID::markAll, false);
        const auto before = model->fingerprint();
        saves = 0;
        fakeWrite = [&] { return std::unexpected(c.error); };
        std::vector<bool> results;
        model->save([&](bool ok) { results.push_back(ok); });
        EXPECT_EQ(results, std::vector<bool>{false});
        EXPECT_EQ(model->message(), KeymapEditorMessage::error(c.text));
        EXPECT_EQ(model->fingerprint(), c.fingerprint.value_or(before));
        EXPECT_EQ(saves, c.didSave ? 1 : 0);
        EXPECT_TRUE(model->draft().isDirty());
    }

    // The change noticed after the old file had gone to the Trash: said before the question.
    auto model = makeModel();
    fakeWrite = [&]() -> std::expected<KeymapStorage::SaveOutcome, filekitcore::AnyError> {
        return KeymapStorage::SaveOutcome{
            KeymapStorage::SaveOutcome::ChangedExternally{storage->readSnapshot(), Landing::trashed(trashedPath)}};
    };
    model->save();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(model->message(), KeymapEditorMessage::info("In den Papierkorb gelegt: " + shownPath));
}

TEST_F(KeymapEditorModelTest, ResetToPresetAsksOnlyForADirtyDraft) {
    // Clean, no file: nothing asked, no message, still announced.
    auto model = makeModel();
    model->resetToPreset();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(model->message(), std::nullopt);
    EXPECT_EQ(saves, 1);

    write(canonical({{"cmd+opt+shift+k", "markAll"}, {"F9", "frobnicate"}}));
    model = makeModel();
    model->resetCommand(CommandID::markAll, false);
    answers = {KeymapEditorAnswer::cancel};
    model->resetToPreset();
    EXPECT_EQ(asked, std::vector<KeymapEditorQuestion>{KeymapEditorQuestion::discardChangesToReset});
    EXPECT_TRUE(model->draft().isDirty());
    EXPECT_TRUE(fs::exists(file));

    answers = {KeymapEditorAnswer::discard};
    model->resetToPreset();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(model->draft().effective(), Keymap::builtInPreset());
    EXPECT_FALSE(model->draft().isDirty());
    EXPECT_EQ(model->fingerprint(), KeymapFingerprint::missing());
    EXPECT_TRUE(model->unknownLines().empty());
    EXPECT_EQ(model->message()->text.rfind("In den Papierkorb gelegt: ", 0), 0u);
    EXPECT_EQ(saves, 2);

    // The Trash refuses: everything stays.
    useOperations({.trash = [](const fs::path&, const fs::path&) -> std::expected<std::optional<fs::path>, filekitcore::AnyError> {
        return std::unexpected(filekitcore::AnyError(filekitcore::PosixError(EACCES)));
    }});
    write(canonical({{"cmd+opt+shift+k", "markAll"}, {"F9", "frobnicate"}}));
    model = makeModel();
    const auto fingerprint = model->fingerprint();
    model->performResetToPreset();
    EXPECT_EQ(model->message(),
              KeymapEditorMessage::error("Die alte Keymap-Datei ließ sich nicht in den Papierkorb legen: " +
                                         KeymapStorage::describe(filekitcore::AnyError(filekitcore::PosixError(EACCES)))));
    EXPECT_EQ(model->fingerprint(), fingerprint);
    EXPECT_EQ(model->unknownLines().size(), 1u);
    EXPECT_EQ(saves, 2);
}

TEST_F(KeymapEditorModelTest, LeavingAsksOnlyWhileEditsWouldBeLost) {
    auto model = makeModel();
    std::vector<bool> results;
    auto record = [&](bool ok) { results.push_back(ok); };
    model->requestLeave(record);  // clean
    EXPECT_TRUE(asked.empty());

    model->setCaptureTarget(CommandID::markInvert);
    model->captured(chord("cmd+opt+shift+F9"));
    answers = {KeymapEditorAnswer::discard};
    model->requestLeave(record);
    EXPECT_TRUE(model->discardedOnLeave());
    model->requestLeave(record);  // discarded: no more questions
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(model->keepsUnsavedEdits());
    answers = {KeymapEditorAnswer::cancel};
    model->resetToPreset();  // asks all the same: the draft is dirty
    EXPECT_EQ(asked.back(), KeymapEditorQuestion::discardChangesToReset);

    // The next edit keeps unsaved edits again; observers of the draft see it so.
    model->setCaptureTarget(CommandID::markInvert);
    std::vector<Field> told;
    auto subscription = model->changes().subscribe([&](Field f) {
        told.push_back(f);
        if (f == Field::draft) {
            EXPECT_TRUE(model->keepsUnsavedEdits());
        }
    });
    model->captured(chord("cmd+opt+shift+F8"));
    EXPECT_FALSE(model->discardedOnLeave());
    EXPECT_EQ(told, (std::vector<Field>{Field::discardedOnLeave, Field::draft}));
    subscription.cancel();
    answers = {KeymapEditorAnswer::save};
    fakeWrite = [] { return std::unexpected(filekitcore::AnyError(KeymapSaveError::make(KeymapSaveError::Kind::writeFailed, "voll"))); };
    bool closed = false;
    model->requestClose([&] { closed = true; });
    EXPECT_FALSE(closed);
    EXPECT_EQ(model->message(), KeymapEditorMessage::error("Die Keymap-Datei ließ sich nicht schreiben: voll"));
    EXPECT_EQ(results, (std::vector<bool>{true, true, true}));

    // A reply after the model is gone, and one that never comes: false, once each.
    model->requestLeave(record);
    model->requestLeave(record);
    ASSERT_EQ(pending.size(), 2u);
    model.reset();
    pending[0](KeymapEditorAnswer::discard);
    pending[0](KeymapEditorAnswer::discard);
    pending.pop_back();
    EXPECT_EQ(results, (std::vector<bool>{true, true, true, false, false}));
}

TEST_F(KeymapEditorModelTest, LargeFileAndUnknownIdentifiers) {
    std::map<std::string, std::string> bindings;
    for (char32_t c = 0x4E00; c < 0x4E00 + 2000; ++c) {
        std::string text = "cmd+opt+";
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
        bindings[text] = c % 2 ? "markAll" : "no.such.command";
    }
    write(canonical(bindings));
    auto model = makeModel();
    EXPECT_EQ(model->unknownLines().size(), 1000u);
    const auto& row = *std::ranges::find(model->rows(), CommandID::markAll, &KeymapEditorRow::id);
    EXPECT_GE(row.keys.size(), 1000u);
    for (const auto& r : model->rows()) EXPECT_NE(r.id.rawValue, "no.such.command");
    EXPECT_EQ(model->rowBuilds(), 1u);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
