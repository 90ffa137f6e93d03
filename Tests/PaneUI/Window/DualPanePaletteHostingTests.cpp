#include "PaneUI/Window/WindowFixture.h"

#include "Commands/Visits/VisitStore.h"
#include "PaneUI/Palette/PaletteFolderSource.h"
#include "PaneUI/Palette/PaletteListView.h"
#include "PaneUI/Palette/PaletteMountTable.h"
#include "PaneUI/Palette/PaletteOverlay.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/TerminalCoupling/TerminalWindowHost.h"
#include "Terminal/Probe/TerminalTargetProbe.h"
#include "VolumeTopology/MountInfo.h"

#include <fstream>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using commands::PaneSide;
using commands::VisitSource;
using commands::VisitStore;
using commands::VisitStorage;
using filekitcore::FSPath;

// Mount entries as the system table would give them, from a mountinfo text.
std::vector<MountEntry> mountsFrom(const std::filesystem::path& folder, const std::string& text) {
    const auto table = folder / "mountinfo";
    std::ofstream(table) << text;
    auto infos = volumetopology::MountInfo::allMounts(table.c_str(), (folder / "no-uuids").string());
    EXPECT_TRUE(infos.has_value());
    return infos ? SystemMountTable::entries(terminal::TerminalTargetProbe::mounts(*infos)) : std::vector<MountEntry>{};
}

constexpr const char* rootLine = "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n";

// A mount table the test changes between the listing and the activation.
struct ChangingMounts final : MountTableReading {
    std::vector<MountEntry> entries;
    std::vector<MountEntry> mounts() const override { return entries; }
};

const std::vector<FSPath> testVolumeRoots{FSPath::local("/media/u"), FSPath::local("/run/media/u"),
                                          FSPath::local("/mnt"), FSPath::local("/Volumes")};

TEST(PaletteMountTable, RefusesNetworkVolumesAndVolumesNotMounted) {
    platform::testing::TempFolder temp;
    const auto bare = mountsFrom(temp.path(), rootLine);
    const auto mounted = mountsFrom(temp.path(), std::string(rootLine) +
        "40 22 0:40 / /Volumes/Backup rw - apfs /dev/sdb1 rw\n"
        "41 22 0:41 / /media/u/Backup rw - vfat /dev/sdc1 rw\n"
        "42 22 0:42 / /Volumes/share rw - cifs //nas/share rw\n"
        "43 22 0:43 / /mnt/net rw - nfs4 srv:/x rw\n"
        "44 43 0:44 / /mnt/net/local rw - ext4 /dev/sdd1 rw\n"
        "45 22 0:45 / /home/anna/remote rw - fuse.sshfs anna@host: rw\n");
    using R = PaletteFolderRefusal;
    const struct {
        const char* path;
        bool withMounts;
        std::optional<R> refusal;
    } cases[] = {
        {"/Volumes/Backup/Fotos", false, R::volumeNotConnected},
        {"/Volumes/Backup/Fotos", true, std::nullopt},
        {"/media/u/Backup/Fotos", false, R::volumeNotConnected},
        {"/media/u/Backup", true, std::nullopt},
        {"/Volumes/share/Projekte", true, R::networkVolume},
        {"/mnt/net/a", true, R::networkVolume},
        {"/mnt/net/local/a", true, std::nullopt},  // the deepest mount decides
        {"/home/anna/remote/x", true, R::networkVolume},
        {"/Volumes", false, std::nullopt},
        {"/media/u", false, std::nullopt},
        {"/home/anna", false, std::nullopt},
        {"/", false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MountTable::refusal(FSPath::local(c.path), c.withMounts ? mounted : bare, testVolumeRoots), c.refusal)
            << c.path << (c.withMounts ? " with mounts" : " bare");
    }
    EXPECT_EQ(text(R::volumeNotConnected), "Datenträger nicht verbunden");
    EXPECT_EQ(text(R::networkVolume), "Netzwerkfreigabe");
    // The platform's roots, and /Volumes after them.
    const auto roots = MountTable::volumeRoots();
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots.back(), FSPath::local("/Volumes"));
}

TEST(PaletteFolderSource, HomeIsAbbreviatedOnlyAtAComponentBoundary) {
    const struct {
        const char* path;
        const char* home;
        const char* shown;
    } cases[] = {
        {"/home/anna", "/home/anna", "~"},
        {"/home/anna/Dokumente", "/home/anna", "~/Dokumente"},
        {"/home/annabel", "/home/anna", "/home/annabel"},
        {"/home/anna/x", "/", "/home/anna/x"},
        {"/home/anna/x", "", "/home/anna/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(PaletteFolderSource::abbreviated(c.path, c.home), c.shown) << c.path;
    EXPECT_FALSE(PaletteFolderSource::processHome().empty());
}

class PaletteHostTest : public WindowFixture {
protected:
    ManualClock saveClock;
    std::shared_ptr<VisitStore> visits;
    std::shared_ptr<ChangingMounts> mounts = std::make_shared<ChangingMounts>();

    ~PaletteHostTest() override {
        window.reset();
        visits.reset();
        queue.drain();
    }

    void openWithVisits() {
        for (auto name : {"a", "b"}) write(temp.path() / "left" / name, name);
        write(temp.path() / "Projekte" / "inner", "inner");
        dir("right");
        open(folder("left"), folder("right"));
        visits = VisitStore::make(VisitStorage(temp.path() / "visits"), FSPath::local(temp.path().string()), saveClock,
                                  queue);
        bool loaded = false;
        visits->load([&] { loaded = true; });
        ASSERT_TRUE(pumpUntil([&] { return loaded; }));
        mounts->entries = mountsFrom(temp.path(), rootLine);
    }
    std::shared_ptr<PaletteFolderSource> source(std::string home = "/home/anna") {
        PaletteFolderSource::Options options;
        options.mountTable = mounts;
        options.home = std::move(home);
        options.volumeRoots = testVolumeRoots;
        QPointer<DualPaneViewController> host(window.get());
        return std::make_shared<PaletteFolderSource>(visits, [host] { return host.data(); }, options);
    }
    bool visited(const std::string& path) {
        for (const auto& visit : visits->ranked(500)) {
            if (visit.path == path) return true;
        }
        return false;
    }
    PaletteOverlay& overlay() { return window->paletteOverlay(); }
};

TEST_F(PaletteHostTest, TheKeyOpensThePaletteOverThePanesAndEscapeGivesTheKeyboardBack) {
    openWithVisits();
    const auto cursor = store->left().pane().cursor;
    press(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return window->commandPaletteIsOpen(); }));
    EXPECT_TRUE(static_cast<TerminalWindowHost&>(*window).isPaletteShown());
    EXPECT_EQ(overlay().parentWidget(), window.get());
    EXPECT_EQ(overlay().geometry(), window->rect());
    EXPECT_TRUE(overlay().field().hasFocus());
    // Keys go to the field, not to the pane below.
    press(Qt::Key_Down);
    press(Qt::Key_F);
    pump();
    EXPECT_EQ(store->left().pane().cursor, cursor);
    EXPECT_EQ(overlay().field().text(), QStringLiteral("f"));
    // Asked again while open: the field keeps the keyboard, its text selected.
    window->showCommandPalette();
    EXPECT_EQ(overlay().field().selectedText(), QStringLiteral("f"));

    press(Qt::Key_Escape);
    EXPECT_FALSE(window->commandPaletteIsOpen());
    EXPECT_TRUE(pumpUntil([&] { return table(PaneSide::left).hasFocus(); }));

    // Nothing opens while a pane renames in place.
    store->left().setCursor(commands::CursorRow::item(store->left().pane().key(*entry(store->left(), "a"))));
    pump();
    ASSERT_TRUE(window->beginInlineRenameOnActivePane());
    pump();
    window->showCommandPalette();
    EXPECT_FALSE(window->commandPaletteIsOpen());
}

TEST_F(PaletteHostTest, FolderItemsFromTheVisitStore) {
    openWithVisits();
    for (auto path : {"/", "/home/anna", "/home/anna/Dokumente", "/home/annabel", "/Volumes/Backup/Fotos",
                      "/Volumes", "/tmp/neue\nZeile"}) {
        visits->record(FSPath::local(path), VisitSource::pane);
    }
    auto folders = source();
    std::map<std::string, PaletteItem> byID;
    for (auto& item : folders->provisionalItems()) byID[item.id] = item;
    ASSERT_EQ(byID.size(), 6u);  // the store records no path with a control character
    EXPECT_EQ(byID["/"].title, "/");
    EXPECT_EQ(byID["/home/anna"].detail, "~");
    EXPECT_EQ(byID["/home/anna/Dokumente"].title, "Dokumente");
    EXPECT_EQ(byID["/home/anna/Dokumente"].detail, "~/Dokumente");
    EXPECT_EQ(byID["/home/annabel"].detail, "/home/annabel");
    EXPECT_FALSE(byID["/Volumes/Backup/Fotos"].isEnabled);
    EXPECT_EQ(byID["/Volumes/Backup/Fotos"].reason, "Datenträger nicht verbunden");
    EXPECT_TRUE(byID["/Volumes"].isEnabled);
    EXPECT_EQ(byID["/Volumes"].kind, PaletteItemKind::folder);

    std::vector<PaletteItem> full;
    folders->items([&](std::vector<PaletteItem> items) { full = std::move(items); });
    EXPECT_EQ(full, folders->provisionalItems());

    visits->setEnabled(false);
    EXPECT_TRUE(folders->provisionalItems().empty());
}

TEST_F(PaletteHostTest, ReturnSendsThePaneAndForgetsOnlyVanishedFolders) {
    openWithVisits();
    const std::string projects = folder("Projekte").posix();
    const std::string gone = (temp.path() / "Weg").string();
    const std::string file = (temp.path() / "left" / "a").string();
    const std::string loop = (temp.path() / "Schleife").string();
    dir("Weg");
    std::filesystem::create_symlink(temp.path() / "Schleife", temp.path() / "Schleife");
    for (const auto& path : {projects, gone, file, loop}) visits->record(FSPath::local(path), VisitSource::pane);
    std::filesystem::remove(temp.path() / "Weg");
    auto folders = source();
    window->setPaletteSources({folders});

    // Through the palette: typed, Return, the active pane goes there and has the keyboard.
    window->showCommandPalette();
    QTest::keyClicks(&overlay().field(), "Projekte");
    ASSERT_FALSE(overlay().list().matches().empty());
    EXPECT_EQ(overlay().list().matches()[0].item.id, projects);
    press(Qt::Key_Return);
    EXPECT_FALSE(window->commandPaletteIsOpen());
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().location.path == FSPath::local(projects) &&
                                       entry(store->left(), "inner") && table(PaneSide::left).hasFocus(); }));

    // A folder that is gone (ENOENT) or became a file (ENOTDIR) is forgotten; other failures keep it.
    // (Tests run as root, which no permission stops: a link loop stands for a folder that cannot be opened.)
    const struct {
        std::string path;
        bool kept;
    } cases[] = {{gone, false}, {file, false}, {loop, true}};
    for (const auto& c : cases) {
        folders->activate(c.path, PaletteActivation::here);
        ASSERT_TRUE(pumpUntil([&] {
            const auto& pane = store->left().pane();
            return pane.location.path == FSPath::local(c.path) && pane.listing.isFailed();
        })) << c.path;
        pump();
        EXPECT_EQ(visited(c.path), c.kept) << c.path;
    }

    // Refused by the window for the other side: the window's message, the visit stays.
    store->setQuickViewSide(PaneSide::right);
    pump();
    folders->activate(projects, PaletteActivation::otherSide);
    pump();
    ASSERT_TRUE(store->transientStatus());
    EXPECT_EQ(store->transientStatus()->text, "Die Gegenseite zeigt die Vorschau");
    EXPECT_TRUE(visited(projects));
    // Through the palette the window refuses before the source runs: the hint is dimmed, Alt+Return
    // posts the reason as an ordinary message and the palette stays open.
    store->post({"", false, commands::TransientStatus::defaultDuration});
    window->showCommandPalette();
    QTest::keyClicks(&overlay().field(), "Projekte");
    ASSERT_EQ(overlay().footerHints().size(), 3u);
    EXPECT_EQ(overlay().footerHints()[1].role, ThemeRole::hidden);
    press(Qt::Key_Return, Qt::AltModifier);
    EXPECT_TRUE(window->commandPaletteIsOpen());
    ASSERT_TRUE(store->transientStatus());
    EXPECT_EQ(store->transientStatus()->text, "Die Gegenseite zeigt die Vorschau");
    EXPECT_FALSE(store->transientStatus()->isFailure);
}

TEST_F(PaletteHostTest, AVolumeEjectedBeforeReturnIsReportedAndNoPaneMoves) {
    openWithVisits();
    mounts->entries = mountsFrom(temp.path(), std::string(rootLine) + "40 22 0:40 / /Volumes/Backup rw - ext4 /dev/sdb1 rw\n");
    visits->record(FSPath::local("/Volumes/Backup/Fotos"), VisitSource::pane);
    auto folders = source();
    ASSERT_EQ(folders->provisionalItems().size(), 1u);
    EXPECT_TRUE(folders->provisionalItems()[0].isEnabled);

    mounts->entries = mountsFrom(temp.path(), rootLine);
    const FSPath before = store->left().pane().location.path;
    folders->activate("/Volumes/Backup/Fotos", PaletteActivation::here);
    pump();
    ASSERT_TRUE(store->transientStatus());
    EXPECT_EQ(store->transientStatus()->text, "Datenträger nicht verbunden");
    EXPECT_FALSE(store->transientStatus()->isFailure);
    EXPECT_EQ(store->left().pane().location.path, before);
    EXPECT_TRUE(visited("/Volumes/Backup/Fotos"));

    // Refused items show their reason when carried out through the palette.
    window->setPaletteSources({folders});
    window->showCommandPalette();
    ASSERT_EQ(overlay().list().matches().size(), 1u);
    EXPECT_FALSE(overlay().list().matches()[0].item.isEnabled);
    store->post({"", false, commands::TransientStatus::defaultDuration});
    press(Qt::Key_Return);
    EXPECT_TRUE(window->commandPaletteIsOpen());
    ASSERT_TRUE(store->transientStatus());
    EXPECT_EQ(store->transientStatus()->text, "Datenträger nicht verbunden");
}

TEST_F(PaletteHostTest, Screenshot) {
    openWithVisits();
    for (auto name : {"Projekte", "left"}) visits->record(folder(name), VisitSource::pane);
    visits->record(FSPath::local("/media/u/Backup/Fotos"), VisitSource::pane);
    window->setPaletteSources({source(temp.path().string())});
    window->showCommandPalette();
    pump();
    EXPECT_TRUE(saveScreenshot(*window, "palette-window-folders"));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
