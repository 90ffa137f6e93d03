// The update and settings window models: what they read, when they tell, the key map reset with
// its notices over a real Trash, and the font families listed once on a worker.

#include "AppShell/Settings/Window/SettingsWindowTesting.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::appshell;
using namespace zorvik::appshell::settingswindowtesting;
using zorvik::filekitcore::AnyError;
using Property = UpdateSettingsModel::Property;
namespace fs = std::filesystem;

TEST(SettingsUpdateModel, ReadsInOrderAndTellsOnlyWhatChanged) {
    auto updater = std::make_shared<RecordingUpdater>();
    updater->available = true;
    updater->checks = true;
    auto model = UpdateSettingsModel::make(updater);
    EXPECT_EQ(updater->reads, (std::vector<std::string>{"isAvailable", "automaticallyChecksForUpdates",
                                                        "automaticallyDownloadsUpdates", "allowsAutomaticUpdates",
                                                        "canCheckForUpdates", "lastUpdateCheckDate"}));
    EXPECT_TRUE(model->isAvailable());
    EXPECT_TRUE(model->automaticChecks());
    EXPECT_FALSE(model->automaticInstall());

    std::vector<Property> told;
    auto watch = model->changes().subscribe([&](Property p) { told.push_back(p); });
    model->refresh();
    EXPECT_TRUE(told.empty());

    // A change the updater reports itself reaches the model through its hook.
    const auto checked = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    updater->last = checked;
    updater->canCheck = true;
    updater->changed();
    EXPECT_EQ(told, (std::vector<Property>{Property::canCheckNow, Property::lastCheck}));
    EXPECT_EQ(model->lastCheck(), checked);
    updater->changed();
    EXPECT_EQ(told.size(), 2u);

    // The hook holds the model weakly.
    watch.cancel();
    model.reset();
    updater->changed();
}

TEST(SettingsUpdateModel, WithoutAnUpdaterEverythingIsOff) {
    auto updater = std::make_shared<NullUpdater>();
    auto model = UpdateSettingsModel::make(updater);
    EXPECT_FALSE(model->isAvailable());
    EXPECT_FALSE(model->automaticChecks());
    EXPECT_FALSE(model->automaticInstall());
    EXPECT_FALSE(model->installSelectable());
    EXPECT_FALSE(model->canCheckNow());
    EXPECT_EQ(model->lastCheck(), std::nullopt);
    EXPECT_TRUE(static_cast<bool>(updater->onChange()));
    EXPECT_EQ(SettingsPages::visible(model->isAvailable()).size(), 6u);
}

class SettingsWindowModelTest : public SettingsWindowFixture {};

TEST_F(SettingsWindowModelTest, ResetPutsTheFileInTheTrashAndSaysWhere) {
    write(canonical({{"cmd+j", "markAll"}}));
    model = makeModel();
    model->refreshOnShow();
    EXPECT_TRUE(model->keymapHasOverride());

    model->resetKeymap();
    EXPECT_EQ(confirmations, 1);
    EXPECT_EQ(keymapChanges, 1);
    EXPECT_FALSE(model->keymapHasOverride());
    EXPECT_FALSE(fs::exists(file));
    const auto inTrash = trashed();
    ASSERT_EQ(inTrash.size(), 1u);
    EXPECT_EQ(model->keymapResetNotice(), "In den Papierkorb gelegt: " + inTrash.front().string());

    // Showing a page again clears the notice.
    model->refreshOnShow();
    EXPECT_EQ(model->keymapResetNotice(), std::nullopt);
}

TEST_F(SettingsWindowModelTest, ResetNoticesByLanding) {
    struct Case {
        const char* name;
        std::optional<fs::path> landedAt;
        std::optional<std::string> notice;
    };
    const std::vector<Case> cases{
        {"unknown place", std::nullopt, "In den Papierkorb gelegt."},
        {"not UTF-8", fs::path("/trash/keymap-\xff.json"), "In den Papierkorb gelegt: /trash/keymap-\xEF\xBF\xBD.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        useOperations({.trash = [&](const fs::path& path, const fs::path&) -> std::expected<std::optional<fs::path>, AnyError> {
            fs::remove(path);
            return c.landedAt;
        }});
        write(canonical({{"cmd+j", "markAll"}}));
        model = makeModel();
        model->resetKeymap();
        EXPECT_EQ(model->keymapResetNotice(), c.notice);
    }

    // Nothing to reset: the application hears of it, and there is nothing to tell.
    fs::remove(file);
    keymapChanges = 0;
    model = makeModel();
    model->resetKeymap();
    EXPECT_EQ(keymapChanges, 1);
    EXPECT_EQ(model->keymapResetNotice(), std::nullopt);
    EXPECT_FALSE(model->keymapHasOverride());
}

TEST_F(SettingsWindowModelTest, RefusedResetKeepsTheFileAndSaysWhy) {
    const AnyError refusal = zorvik::appshell::KeymapFileError(EACCES, (data / "Trash").string());
    useOperations({.trash = [&](const fs::path&, const fs::path&) -> std::expected<std::optional<fs::path>, AnyError> {
        return std::unexpected(refusal);
    }});
    write(canonical({{"cmd+j", "markAll"}}));
    model = makeModel();
    model->resetKeymap();
    EXPECT_EQ(keymapChanges, 0);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(model->keymapHasOverride());
    EXPECT_EQ(model->keymapResetNotice(), std::nullopt);
    ASSERT_TRUE(model->keymapErrorText());
    EXPECT_EQ(*model->keymapErrorText(), KeymapStorage::describe(refusal));
    EXPECT_FALSE(model->keymapErrorText()->empty());
}

TEST_F(SettingsWindowModelTest, ACancelledConfirmationChangesNothing) {
    write(canonical({{"cmd+j", "markAll"}}));
    confirmAtOnce = false;
    model = makeModel();
    model->refreshOnShow();
    model->resetKeymap();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(keymapChanges, 0);
    // Confirmed after the model is gone: the action finds nothing to do.
    model.reset();
    ASSERT_TRUE(pendingConfirmation);
    pendingConfirmation();
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(SettingsWindowModelTest, StorageRevisionsRefreshTheStatusOnTheMainQueue) {
    model = makeModel();
    model->refreshOnShow();
    ASSERT_TRUE(drainPosted());  // the font families
    ASSERT_FALSE(model->keymapHasOverride());
    std::vector<SettingsWindowModel::Property> told;
    auto watch = model->changes().subscribe([&](SettingsWindowModel::Property p) { told.push_back(p); });

    // A save in the key map editor: the status follows in a turn of the main queue of its own.
    auto saved = storage->save(presetWith("cmd+j", zorvik::commands::CommandID::markAll), storage->readSnapshot().fingerprint,
                               false);
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(model->keymapHasOverride());
    queue->drain();
    EXPECT_TRUE(model->keymapHasOverride());
    EXPECT_EQ(told, std::vector<SettingsWindowModel::Property>{SettingsWindowModel::Property::keymapHasOverride});

    // A reload that finds the file broken brings its reason.
    write("{ not json");
    storage->load();
    queue->drain();
    ASSERT_TRUE(model->keymapErrorText());
    EXPECT_EQ(model->keymapErrorText(), storage->loadError());

    // A revision after the model is gone finds nothing.
    model.reset();
    storage->load();
    queue->drain();
}

TEST_F(SettingsWindowModelTest, FontFamiliesAreListedOnceAndKeptAsListed) {
    std::atomic<int> listings = 0;
    std::vector<std::string> many;
    for (int i = 1000; i > 0; --i) many.push_back("Mono " + std::to_string(i));
    model = makeModel();
    model->setFontFamilyLister([&] {
        ++listings;
        return many;
    });
    model->refreshOnShow();
    EXPECT_TRUE(model->fontListTaskStarted());
    model->refreshOnShow();
    ASSERT_TRUE(drainPosted());
    model->refreshOnShow();
    workers.reset();
    queue->drain();
    EXPECT_EQ(listings.load(), 1);
    EXPECT_EQ(model->monospaceFamilies(), many);
}

TEST_F(SettingsWindowModelTest, FontFamiliesArrivingAfterTheModelAreDropped) {
    std::mutex mutex;
    std::condition_variable wake;
    bool release = false;
    model = makeModel();
    model->setFontFamilyLister([&] {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return release; });
        return std::vector<std::string>{"Late Mono"};
    });
    model->refreshOnShow();
    std::weak_ptr<SettingsWindowModel> weak = model;
    model.reset();
    EXPECT_TRUE(weak.expired());
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    wake.notify_all();
    ASSERT_TRUE(drainPosted());
}

TEST_F(SettingsWindowModelTest, TheDefaultListerRunsOnAWorker) {
    SettingsWindowModel::Parts parts;
    parts.settings = settings.get();
    parts.keymap = storage.get();
    parts.updates = UpdateSettingsModel::make(updater);
    parts.main = queue;
    parts.workers = workers.get();
    model = SettingsWindowModel::make(std::move(parts));
    model->refreshOnShow();
    ASSERT_TRUE(drainPosted());
    const auto& families = model->monospaceFamilies();
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
    // The machine's fixed font is among them (the bootstrap installs it).
    EXPECT_NE(std::ranges::find(families, std::string("DejaVu Sans Mono")), families.end());
}

}  // namespace ZORVIK_UNITY_ID
