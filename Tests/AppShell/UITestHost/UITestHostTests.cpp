// The launch switch readers, the fence around the key map's trash, and the test-home services on
// a real test volume.

#include "AppShell/Keymap/KeymapStorage.h"
#include "AppShell/UITestHost/TestVolume.h"
#include "AppShell/UITestHost/UITestHost.h"
#include "Commands/Visits/VisitStorage.h"
#include "Commands/Visits/VisitStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Operations/Writing.h"
#include "LocalFS/Support/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using filekitcore::AnyError;
using filekitcore::FSPath;
using filekitcore::WriteError;
using Size = UITestHost::WindowSize;
using Args = std::vector<std::string>;
namespace fs = std::filesystem;

Args withSwitch(const std::string& name, std::optional<std::string> value) {
    Args args{"zorvik", "-Other", "x", name};
    if (value) args.push_back(*value);
    return args;
}

TEST(UITestHostSwitches, WindowSize) {
    const std::vector<std::pair<std::optional<std::string>, std::optional<Size>>> cases = {
        {"1280x800", Size{1280, 800}}, {"0800x0600", Size{800, 600}}, {"1x9999", Size{1, 9999}},
        {"1280X800", std::nullopt},    {"1280x", std::nullopt},       {"x800", std::nullopt},
        {"1280x800x2", std::nullopt},  {"0x800", std::nullopt},       {"10000x800", std::nullopt},
        {"+1280x800", std::nullopt},   {"1280 x 800", std::nullopt},  {"-1280x800", std::nullopt},
        {"", std::nullopt},            {std::nullopt, std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(UITestHost::testWindowSize(withSwitch("-ZorvikTestWindowSize", value)), expected)
            << value.value_or("(no value)");
    }
}

TEST(UITestHostSwitches, ListConnectAppearanceAndFlags) {
    using L = std::vector<std::string>;
    EXPECT_EQ(UITestHost::testListPaths(withSwitch("-ZorvikTestList", "/a||relative|/b")), (L{"/a", "/b"}));
    EXPECT_EQ(UITestHost::testListPaths(withSwitch("-ZorvikTestList", "a|b|")), std::nullopt);
    EXPECT_EQ(UITestHost::testListPaths(withSwitch("-ZorvikTestList", std::nullopt)), std::nullopt);

    EXPECT_EQ(UITestHost::testConnectAlias(withSwitch("-ZorvikTestConnect", "lab")), "lab");
    EXPECT_EQ(UITestHost::testConnectAlias(Args{"-ZorvikTestConnect", "-ZorvikTestList", "/a"}), std::nullopt);
    EXPECT_EQ(UITestHost::testConnectAlias(withSwitch("-ZorvikTestConnect", "")), std::nullopt);

    using A = UITestHost::Appearance;
    EXPECT_EQ(UITestHost::testAppearance(withSwitch("-ZorvikTestAppearance", "aqua")), A::light);
    EXPECT_EQ(UITestHost::testAppearance(withSwitch("-ZorvikTestAppearance", "darkAqua")), A::dark);
    EXPECT_EQ(UITestHost::testAppearance(withSwitch("-ZorvikTestAppearance", "Aqua")), std::nullopt);

    for (const char* name : {"-ZorvikTestIncreaseContrast", "-ZorvikTestUpdaterFake"}) {
        const auto read = [&](const Args& args) {
            return std::string(name) == "-ZorvikTestUpdaterFake" ? UITestHost::testUpdaterFake(args)
                                                                 : UITestHost::testIncreaseContrast(args);
        };
        EXPECT_TRUE(read(withSwitch(name, "1"))) << name;
        for (const char* value : {"true", "yes", "01", ""}) EXPECT_FALSE(read(withSwitch(name, value))) << name << value;
        EXPECT_FALSE(read(withSwitch(name, std::nullopt))) << name;
        EXPECT_FALSE(read(Args{name, "0", name, "1"})) << name << ": the first occurrence counts";
        EXPECT_TRUE(read(Args{name, "1", name, "0"})) << name;
    }
    EXPECT_EQ(UITestHost::testWindowSize(Args{"-ZorvikTestWindowSize", "10x20", "-ZorvikTestWindowSize", "30x40"}),
              (Size{10, 20}));
    EXPECT_EQ(UITestHost::testConnectAlias(Args{"-ZorvikTestConnect", "", "-ZorvikTestConnect", "lab"}), std::nullopt);
}

// The fence's steps, with every lookup and the inner trash given by the test.
struct FencedTrashRig {
    std::vector<FenceViolation> violations;
    std::vector<FSPath> unavailable;
    std::vector<fs::path> innerCalls;
    std::optional<FSPath> parent = FSPath::local("/mnt/T/h");
    std::optional<FSPath> trash = FSPath::local("/mnt/T/.Trash-0");
    std::expected<std::optional<fs::path>, AnyError> landing = std::optional<fs::path>("/mnt/T/.Trash-0/files/k");

    UITestHost::TrashFn make() {
        return UITestHost::fencedTrash(
            FSPath::local("/mnt/T"), [this](const fs::path&) { return parent; },
            [this](const FSPath&) { return trash; }, [this](const FenceViolation& v) { violations.push_back(v); },
            [this](const FSPath& p) { unavailable.push_back(p); },
            [this](const fs::path& url, const fs::path&) {
                innerCalls.push_back(url);
                return landing;
            });
    }
};

TEST(UITestHostFencedTrash, EachStepReportsWhatLeavesTheVolume) {
    const fs::path url = "/mnt/T/h/k";
    const auto errnoOf = [](const auto& result) { return result.error().errnoValue(); };
    {
        FencedTrashRig rig;
        auto result = rig.make()(url, url);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, fs::path("/mnt/T/.Trash-0/files/k"));
        EXPECT_TRUE(rig.violations.empty());
        EXPECT_EQ(rig.innerCalls, std::vector<fs::path>{url});
    }
    {
        FencedTrashRig rig;  // the item's folder does not resolve
        rig.parent = std::nullopt;
        auto result = rig.make()("/mnt/T/missing/k", "/mnt/T/missing/k");
        ASSERT_FALSE(result);
        EXPECT_EQ(errnoOf(result), EPERM);
        EXPECT_EQ(rig.violations, (std::vector<FenceViolation>{{FenceMethod::keymapTrash, FSPath::local("/mnt/T/missing/k")}}));
        EXPECT_TRUE(rig.innerCalls.empty());
    }
    {
        FencedTrashRig rig;  // the folder resolves off the volume
        rig.parent = FSPath::local("/home/u");
        auto result = rig.make()(url, url);
        EXPECT_EQ(errnoOf(result), EPERM);
        EXPECT_EQ(rig.violations, (std::vector<FenceViolation>{{FenceMethod::keymapTrash, FSPath::local("/home/u/k")}}));
        EXPECT_TRUE(rig.innerCalls.empty());
    }
    {
        FencedTrashRig rig;  // no trash folder: reported, not a violation
        rig.trash = std::nullopt;
        auto result = rig.make()(url, url);
        EXPECT_EQ(errnoOf(result), ENOTSUP);
        EXPECT_EQ(result.error(), AnyError(WriteError::posix(ENOTSUP, FSPath::local("/mnt/T/h/k"))));
        EXPECT_EQ(rig.unavailable, std::vector<FSPath>{FSPath::local("/mnt/T/h/k")});
        EXPECT_TRUE(rig.violations.empty());
        EXPECT_TRUE(rig.innerCalls.empty());
    }
    {
        FencedTrashRig rig;  // the trash of the user's own home
        rig.trash = FSPath::local("/root/.local/share/Trash");
        auto result = rig.make()(url, url);
        EXPECT_EQ(errnoOf(result), EPERM);
        EXPECT_EQ(rig.violations,
                  (std::vector<FenceViolation>{{FenceMethod::keymapTrash, FSPath::local("/root/.local/share/Trash")}}));
        EXPECT_TRUE(rig.innerCalls.empty());
    }
    {
        FencedTrashRig rig;  // the inner trash's failure comes back as it is
        rig.landing = std::unexpected(AnyError(WriteError::posix(EACCES, FSPath::local("/x"))));
        auto result = rig.make()(url, url);
        EXPECT_EQ(result.error(), AnyError(WriteError::posix(EACCES, FSPath::local("/x"))));
        EXPECT_TRUE(rig.violations.empty());
    }
    {
        FencedTrashRig rig;  // moved, but where to is not said
        rig.landing = std::optional<fs::path>();
        auto result = rig.make()(url, url);
        EXPECT_EQ(errnoOf(result), EPERM);
        EXPECT_EQ(rig.violations, (std::vector<FenceViolation>{{FenceMethod::keymapTrash, FSPath::local("/mnt/T/h/k")}}));
    }
    {
        FencedTrashRig rig;  // landed off the volume
        rig.landing = std::optional<fs::path>("/elsewhere/files/k");
        auto result = rig.make()(url, url);
        EXPECT_EQ(errnoOf(result), EPERM);
        EXPECT_EQ(rig.violations,
                  (std::vector<FenceViolation>{{FenceMethod::keymapTrash, FSPath::local("/elsewhere/files/k")}}));
    }
}

TEST(UITestHostServices, KeymapResetOnTheVolumeLandsInTheVolumesTrash) {
    ZORVIK_ON_TEST_VOLUME([] {
        const Args args{"-ZorvikTestHome", "/mnt/ZORV-UI-3f2a9c01/h", "-ZorvikTestToken", uitestvolume::token};
        const UITestHome home = UITestHost::admit(args);
        auto storage = UITestHost::keymapStorage(home);
        ASSERT_EQ(storage->fileURL().parent_path().parent_path(), home.applicationSupport());
        ASSERT_TRUE(storage->ensureFileExists());
        // A violation would end this process with status 70.
        auto landing = storage->reset();
        ASSERT_TRUE(landing) << landing.error().describe();
        const std::string trash = std::string(uitestvolume::volumeRoot) + "/.Trash-" + std::to_string(::geteuid());
        EXPECT_EQ(*landing, Landing::trashed(trash + "/files/keymap.json"));
        EXPECT_FALSE(fs::exists(storage->fileURL()));

        // The trash folder the rules choose for an entry on the volume, created private.
        fs::remove_all(trash);
        const auto chosen = UITestHost::systemTrashDirectory(FSPath::local(home.homeURL().string() + "/x"));
        EXPECT_EQ(chosen, FSPath::local(trash));
        struct stat st {};
        ASSERT_EQ(::stat(trash.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(UITestHost::realParent("/mnt/ZORV-UI-3f2a9c01/h/.local/share/Zorvik/keymap.json"),
                  FSPath::local("/mnt/ZORV-UI-3f2a9c01/h/.local/share/Zorvik"));
        EXPECT_EQ(UITestHost::realParent("/mnt/ZORV-UI-3f2a9c01/none/keymap.json"), std::nullopt);
    });
}

void visitStoreReadsTheTestHomesFile();

TEST(UITestHostServices, VisitStoreReadsTheTestHomesFile) {
    // The store loads on a worker pool, which an earlier test of this process may have started:
    // its threads would be missing in the forked child of the test volume.
    localfs::writetests::runInFreshProcess([] { visitStoreReadsTheTestHomesFile(); }, std::chrono::seconds(60));
}

void visitStoreReadsTheTestHomesFile() {
    ZORVIK_ON_TEST_VOLUME([] {
        const UITestHome home{FSPath::local(uitestvolume::volumeRoot), FSPath::local("/mnt/ZORV-UI-3f2a9c01/h"),
                              uitestvolume::token};
        const std::string folder = "/mnt/ZORV-UI-3f2a9c01/h/start";
        fs::create_directories(folder);
        const commands::VisitStorage storage(home.applicationSupport());
        ASSERT_EQ(storage.fileURL, home.applicationSupport() / "Zorvik" / "visits.json");
        ASSERT_TRUE(storage.save({commands::Visit{folder, 3, std::chrono::system_clock::now()}}));

        filekitcore::ManualMainQueue main;
        auto store = UITestHost::visitStore(home, main);
        bool loaded = false;
        store->load([&] { loaded = true; });
        for (int i = 0; i < 500 && !loaded; ++i) {
            main.drain();
            if (!loaded) main.waitForWork(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(loaded);
        const auto ranked = store->ranked(10);
        ASSERT_EQ(ranked.size(), 1u);
        EXPECT_EQ(ranked[0].path, folder);
        EXPECT_EQ(ranked[0].count, 3);
        bool flushed = false;
        store->flush([&] { flushed = true; });
        for (int i = 0; i < 500 && !flushed; ++i) {
            main.drain();
            if (!flushed) main.waitForWork(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(flushed);
    });
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
