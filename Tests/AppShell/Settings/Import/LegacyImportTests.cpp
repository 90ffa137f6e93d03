#include "AppShell/Settings/Import/LegacyImport.h"
#include "AppShell/Settings/Import/OutcomePrinting.h"

#include "Commands/DialogRequests.h"
#include "FileKitCore/AppSupportFolder.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"
#include "Support/PrivateMountNamespace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::appshell::LegacyImport;
using zorvik::filekitcore::AppSupportFolder;
using zorvik::platform::DefaultsData;
using zorvik::platform::DefaultsDictionary;
using zorvik::platform::DefaultsValue;
using zorvik::platform::UserDefaults;
using Outcome = LegacyImport::Outcome;

void writeFile(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string linkText(const fs::path& path) {
    std::error_code error;
    return fs::read_symlink(path, error).string();
}

bool present(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// The temporary entries an import left in a folder.
std::vector<std::string> temps(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(LegacyImport::tempPrefix)) out.push_back(name);
    }
    return out;
}

void setImmutable(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    ASSERT_EQ(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
    flags |= FS_IMMUTABLE_FL;
    ASSERT_EQ(::ioctl(fd, FS_IOC_SETFLAGS, &flags), 0) << "chattr +i needs root and a file system that keeps flags";
    ::close(fd);
}

// A data folder with the former edition's folder beside the application's, a current and a
// former defaults store.
class LegacyImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorvik-legacy-import-XXXXXX";
        root = ::mkdtemp(pattern);
        home = root / "home";
        support = home / ".local" / "share";
        config = home / ".config";
        legacy = AppSupportFolder::legacyURL(support);
        target = AppSupportFolder::url(support);
        fs::create_directories(support);
        defaults.emplace(UserDefaults::open(config / "zorvik" / "defaults.json").value());
    }
    void TearDown() override {
        // Whatever a failed test left mounted or sealed must still go.
        ::umount2(target.c_str(), MNT_DETACH);
        LegacyImport::Run::makeRemovable(root);
        fs::remove_all(root);
    }

    LegacyImport::ProfileSource formerStore() const {
        return LegacyImport::ProfileSource::storeFile(config / "trevalund" / "defaults.json");
    }
    void writeFormerStore(const DefaultsDictionary& values) const {
        auto store = UserDefaults::open(config / "trevalund" / "defaults.json").value();
        for (const auto& [key, value] : values) ASSERT_TRUE(store.set(key, value));
    }

    std::optional<LegacyImport::Report> run(const LegacyImport::Limits& limits = {},
                                            const LegacyImport::CopyFile& copy = &LegacyImport::defaultCopyFile,
                                            const LegacyImport::BeforeExclusiveRename& hook = {}) {
        return LegacyImport::runOnce(support, formerStore(), *defaults, limits, copy, hook);
    }
    LegacyImport::ItemResult importGrammars(const LegacyImport::Limits& limits = {},
                                            const LegacyImport::CopyFile& copy = &LegacyImport::defaultCopyFile) {
        LegacyImport::Run r(target);
        return LegacyImport::importItem("Grammatiken", legacy, r, limits, copy, {});
    }

    fs::path root, home, support, config, legacy, target;
    std::optional<UserDefaults> defaults;
};

TEST_F(LegacyImportTest, NothingToImportIsRecordedOnceAndTheSecondCallTouchesNothing) {
    std::vector<std::string> lines;
    zorvik::platform::LogCapture capture([&](const zorvik::platform::LogLine& line) {
        if (line.category == "legacy-import") lines.push_back(line.message);
    });
    const auto report = LegacyImport::runOnce(support, formerStore(), *defaults);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (LegacyImport::Report{Outcome::sourceMissing(), Outcome::sourceMissing(),
                                             Outcome::sourceMissing(), 0}));
    EXPECT_FALSE(report->failureNotice());
    EXPECT_EQ(defaults->boolValue(LegacyImport::doneKey), true);
    EXPECT_EQ(defaults->dictionary(LegacyImport::reportKey),
              (DefaultsDictionary{{"keymap", "sourceMissing"}, {"grammars", "sourceMissing"},
                                  {"profiles", "sourceMissing"}, {"skipped", 0}}));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "legacy import: keymap sourceMissing, grammars sourceMissing, profiles sourceMissing, skipped 0"}));

    // A former edition that appears later is not looked at again.
    writeFile(legacy / "keymap.json", "{}");
    writeFormerStore({{"connectionProfiles", DefaultsData{1, 2, 3}}});
    EXPECT_FALSE(LegacyImport::runOnce(support, formerStore(), *defaults));
    EXPECT_FALSE(present(target / "keymap.json"));
    EXPECT_FALSE(defaults->get("connectionProfiles"));
}

TEST_F(LegacyImportTest, EverythingIsCopiedAndRecorded) {
    writeFile(legacy / "keymap.json", R"({"version":1,"bindings":{}})");
    ::chmod((legacy / "keymap.json").c_str(), 0640);
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, (legacy / "keymap.json").c_str(), times, 0);
    writeFile(legacy / "Grammatiken" / "a.json", "{}");
    const DefaultsData profiles{0, 1, 2, 0xff};
    writeFormerStore({{"connectionProfiles", profiles}, {"other", "x"}});

    const auto report = run();
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (LegacyImport::Report{Outcome::copied(), Outcome::copied(), Outcome::copied(), 0}));
    EXPECT_EQ(readFile(target / "keymap.json"), R"({"version":1,"bindings":{}})");
    EXPECT_EQ(modeOf(target / "keymap.json"), 0640u);
    EXPECT_EQ(fs::last_write_time(target / "keymap.json"), fs::last_write_time(legacy / "keymap.json"));
    EXPECT_EQ(readFile(target / "Grammatiken" / "a.json"), "{}");
    EXPECT_EQ(defaults->data("connectionProfiles"), profiles);
    EXPECT_FALSE(defaults->get("other"));
    EXPECT_TRUE(temps(target).empty());
    EXPECT_FALSE(report->failureNotice());
    // The former edition's files stay.
    EXPECT_TRUE(present(legacy / "keymap.json"));
}

TEST_F(LegacyImportTest, AnExistingKeymapIsLeftAloneAndTheFormerOneIsNotRead) {
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "file");
        fs::remove_all(support);
        ASSERT_TRUE(defaults->remove(LegacyImport::doneKey));
        writeFile(legacy / "keymap.json", "former");
        fs::create_directories(target);
        if (dangling)
            fs::create_symlink("nowhere.json", target / "keymap.json");
        else
            writeFile(target / "keymap.json", "current");
        int copies = 0;
        const auto report = run({}, [&](const fs::path& from, const fs::path& to) {
            ++copies;
            return LegacyImport::defaultCopyFile(from, to);
        });
        ASSERT_TRUE(report);
        EXPECT_EQ(report->keymap, Outcome::targetExists());
        EXPECT_EQ(copies, 0);
        if (dangling)
            EXPECT_EQ(linkText(target / "keymap.json"), "nowhere.json");
        else
            EXPECT_EQ(readFile(target / "keymap.json"), "current");
        EXPECT_TRUE(temps(target).empty());
    }
}

TEST_F(LegacyImportTest, TopLevelLinksAreRecreatedOnlyWhereTheyKeepTheirMeaning) {
    writeFile(home / ".local" / "Dotfiles" / "keymap.json", "dotfiles");
    const std::string legacyText = legacy.string();
    std::string shouted = legacyText;
    shouted.replace(shouted.size() - 9, 9, "TREVALUND");
    struct Case {
        std::string destination;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"../../Dotfiles/keymap.json", Outcome::copied()},
        {"keymap-old.json", Outcome::failed("relativeLink")},
        {"./sub/../keymap-old.json", Outcome::failed("relativeLink")},
        {".", Outcome::failed("relativeLink")},
        {legacyText + "/keymap-old.json", Outcome::failed("legacyTarget")},
        {shouted + "/keymap-old.json", Outcome::failed("legacyTarget")},
        {legacyText, Outcome::failed("legacyTarget")},
        {"../Trevalund/keymap-old.json", Outcome::failed("legacyTarget")},
        {"../../share/Trevalund/x/../keymap-old.json", Outcome::failed("legacyTarget")},
        {"/etc/zorvik-keymap.json", Outcome::copied()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        fs::remove_all(support);
        fs::create_directories(legacy);
        fs::create_symlink(c.destination, legacy / "keymap.json");
        LegacyImport::Run r(target);
        const auto result = LegacyImport::importItem("keymap.json", legacy, r, {}, &LegacyImport::defaultCopyFile, {});
        EXPECT_EQ(result.outcome, c.outcome);
        if (c.outcome == Outcome::copied())
            EXPECT_EQ(linkText(target / "keymap.json"), c.destination);
        else
            EXPECT_FALSE(present(target / "keymap.json"));
        EXPECT_TRUE(temps(target).empty());
    }
    // The recreated relative link still reaches the same file.
    fs::remove_all(support);
    fs::create_directories(legacy);
    fs::create_symlink("../../Dotfiles/keymap.json", legacy / "keymap.json");
    ASSERT_EQ(run()->keymap, Outcome::copied());
    EXPECT_EQ(readFile(target / "keymap.json"), "dotfiles");
}

TEST_F(LegacyImportTest, TheGrammarTreeKeepsItsLinksNamesAndModesAndLeavesOutWhatItCannotCarry) {
    const fs::path g = legacy / "Grammatiken";
    writeFile(g / "other" / "x.json", "x");
    writeFile(legacy / "keymap.json", "k");
    const std::string odd = std::string("new\nline \xff\xfe.json");
    writeFile(g / odd, "odd");
    writeFile(g / "sub" / "ro" / "sealed.json", "ro");
    ::chmod((g / "sub" / "ro" / "sealed.json").c_str(), 0444);
    ::chmod((g / "sub" / "ro").c_str(), 0555);
    fs::create_directories(g / "sub");
    fs::create_symlink("../other/x.json", g / "sub" / "sibling");                               // kept
    fs::create_symlink("../../keymap.json", g / "sub" / "up");                                  // skipped
    fs::create_symlink("/usr/share/zorvik-outside.json", g / "sub" / "outside");                // kept
    fs::create_symlink(legacy.string() + "/keymap.json", g / "sub" / "absoluteIn");             // skipped
    fs::create_symlink("../../../Trevalund/keymap.json", g / "sub" / "outAndBack");             // skipped
    fs::create_symlink("../../../Zorvik/keymap.json", g / "sub" / "intoCurrent");               // kept
    fs::create_symlink("../..", g / "sub" / "theOldFolder");                                    // skipped
    fs::create_symlink("loopB", g / "sub" / "loopA");                                           // kept
    fs::create_symlink("loopA", g / "sub" / "loopB");                                           // kept
    ASSERT_EQ(::mkfifo((g / "fifo").c_str(), 0600), 0);                                          // skipped
    ASSERT_EQ(::mknod((g / "device").c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);              // skipped
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (g / "socket").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);          // skipped
    ::close(sock);
    ::chmod(g.c_str(), 0750);

    const auto report = run();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->grammars, Outcome::copied());
    EXPECT_EQ(report->skippedEntries, 7);
    const fs::path t = target / "Grammatiken";
    EXPECT_EQ(readFile(t / odd), "odd");
    EXPECT_EQ(linkText(t / "sub" / "sibling"), "../other/x.json");
    EXPECT_EQ(readFile(t / "sub" / "sibling"), "x");
    EXPECT_EQ(linkText(t / "sub" / "outside"), "/usr/share/zorvik-outside.json");
    EXPECT_EQ(linkText(t / "sub" / "intoCurrent"), "../../../Zorvik/keymap.json");
    EXPECT_EQ(linkText(t / "sub" / "loopA"), "loopB");
    for (const char* left : {"up", "absoluteIn", "outAndBack", "theOldFolder"}) EXPECT_FALSE(present(t / "sub" / left)) << left;
    for (const char* left : {"fifo", "device", "socket"}) EXPECT_FALSE(present(t / left)) << left;
    EXPECT_EQ(modeOf(t), 0750u);
    EXPECT_EQ(modeOf(t / "sub" / "ro"), 0555u);
    EXPECT_EQ(modeOf(t / "sub" / "ro" / "sealed.json"), 0444u);
    EXPECT_EQ(readFile(t / "sub" / "ro" / "sealed.json"), "ro");
    EXPECT_EQ(defaults->dictionary(LegacyImport::reportKey)->at("skipped"), DefaultsValue(7));
}

TEST_F(LegacyImportTest, TreeBoundsAreExactAndAnOversizedTreeLeavesNoTemporaryFolder) {
    const fs::path g = legacy / "Grammatiken";
    const auto nested = [&](int levels) {
        fs::path p = g;
        for (int i = 0; i < levels; ++i) p /= "d";
        fs::create_directories(p);
    };
    const auto files = [&](int count, const fs::path& in) {
        fs::create_directories(in);
        for (int i = 0; i < count; ++i) std::ofstream(in / std::to_string(i));
    };
    // Sizes come from lstat: sparse files, and a copy that writes nothing, keep 256 MiB cheap.
    const auto sparse = [&](const fs::path& file, off_t size) {
        std::ofstream(file).close();
        ASSERT_EQ(::truncate(file.c_str(), size), 0);
    };
    const LegacyImport::CopyFile touch = [](const fs::path&, const fs::path& to) -> std::expected<void, std::error_code> {
        std::ofstream(to).close();
        return {};
    };
    struct Case {
        const char* what;
        std::function<void()> make;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"4096 entries", [&] { files(4095, g / "f"); }, Outcome::copied()},
        {"4097 entries", [&] { files(4096, g / "f"); }, Outcome::failed("limit")},
        {"depth 32", [&] { nested(32); }, Outcome::copied()},
        {"depth 33", [&] { nested(33); }, Outcome::failed("limit")},
        {"256 MiB", [&] { fs::create_directories(g); sparse(g / "a", 128 << 20); sparse(g / "b", 128 << 20); },
         Outcome::copied()},
        {"256 MiB + 1", [&] {
             fs::create_directories(g);
             sparse(g / "a", 128 << 20);
             sparse(g / "b", 128 << 20);
             sparse(g / "c", 1);
         },
         Outcome::failed("limit")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(support);
        c.make();
        const auto result = importGrammars({}, touch);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(present(target / "Grammatiken"), c.outcome == Outcome::copied());
        EXPECT_TRUE(temps(target).empty()) << temps(target).size();
    }
}

TEST_F(LegacyImportTest, APartialCopyIsRemovedEvenWhenSealed) {
    // The copy seals what it wrote (as a copy of flags and modes would), then the tree is too large.
    const fs::path g = legacy / "Grammatiken";
    writeFile(g / "a" / "one.json", "1");
    writeFile(g / "b" / "two.json", "2");
    const LegacyImport::CopyFile sealing = [](const fs::path& from, const fs::path& to) -> std::expected<void, std::error_code> {
        auto copied = LegacyImport::defaultCopyFile(from, to);
        if (!copied) return copied;
        ::chmod(to.c_str(), 0444);
        setImmutable(to);
        ::chmod(to.parent_path().c_str(), 0555);
        return {};
    };
    LegacyImport::Limits limits;
    limits.maxEntries = 3;
    EXPECT_EQ(importGrammars(limits, sealing).outcome, Outcome::failed("limit"));
    EXPECT_TRUE(temps(target).empty());
    EXPECT_FALSE(present(target / "Grammatiken"));
}

TEST_F(LegacyImportTest, ATargetThatAppearsBeforeTheRenameWins) {
    writeFile(legacy / "keymap.json", "former");
    fs::path seen;
    const auto report = run({}, &LegacyImport::defaultCopyFile, [&](const fs::path& temp) {
        seen = temp;
        writeFile(target / "keymap.json", "someone else");
    });
    ASSERT_TRUE(report);
    EXPECT_EQ(report->keymap, Outcome::targetExists());
    EXPECT_EQ(readFile(target / "keymap.json"), "someone else");
    EXPECT_EQ(seen.parent_path(), target);
    EXPECT_TRUE(temps(target).empty());
}

TEST_F(LegacyImportTest, TemporaryNamesAreTheRunsOwnAndOnlyThoseAreDiscarded) {
    LegacyImport::Run r(target);
    const auto temp = r.makeTemp();
    ASSERT_TRUE(temp);
    const std::string name = temp->filename().string();
    ASSERT_EQ(name.size(), LegacyImport::tempPrefix.size() + 16 + 4);
    EXPECT_TRUE(name.starts_with(".zorv-import-") && name.ends_with(".tmp")) << name;
    EXPECT_TRUE(std::all_of(name.begin() + 13, name.end() - 4, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    })) << name;
    EXPECT_FALSE(present(*temp));
    EXPECT_TRUE(fs::is_directory(target));

    // A foreign entry with a temporary-looking name is never deleted.
    const fs::path foreign = target / ".zorv-import-0123456789abcdef.tmp";
    writeFile(foreign, "not ours");
    EXPECT_FALSE(r.discardTemp(foreign));
    EXPECT_TRUE(present(foreign));
    writeFile(*temp / "x", "ours");
    EXPECT_TRUE(r.discardTemp(*temp));
    EXPECT_FALSE(present(*temp));
    EXPECT_TRUE(r.discardTemp(*temp));  // nothing left: fine
}

TEST_F(LegacyImportTest, ProfilesAreCopiedAsDataOnly) {
    struct Case {
        const char* what;
        std::function<void()> make;
        Outcome outcome;
    };
    const DefaultsData bytes{9, 8, 7};
    const fs::path store = config / "trevalund" / "defaults.json";
    const std::vector<Case> cases = {
        {"data", [&] { writeFormerStore({{"connectionProfiles", bytes}}); }, Outcome::copied()},
        {"string", [&] { writeFormerStore({{"connectionProfiles", "profiles"}}); }, Outcome::failed("type")},
        {"no entry", [&] { writeFormerStore({{"theme", "dark"}}); }, Outcome::sourceMissing()},
        {"no store", [] {}, Outcome::sourceMissing()},
        {"damaged store", [&] { writeFile(store, "{\"connectionProfiles\": "); }, Outcome::failed("type")},
        {"store is a folder", [&] { fs::create_directories(store); }, Outcome::failed("type")},
        {"current value", [&] {
             writeFormerStore({{"connectionProfiles", bytes}});
             ASSERT_TRUE(defaults->set("connectionProfiles", "mine"));
         },
         Outcome::targetExists()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(config / "trevalund");
        ASSERT_TRUE(defaults->remove("connectionProfiles"));
        c.make();
        const std::string damaged = fs::is_regular_file(store) ? readFile(store) : "";
        EXPECT_EQ(LegacyImport::importProfiles(formerStore(), *defaults), c.outcome);
        if (c.outcome == Outcome::copied()) {
            EXPECT_EQ(defaults->data("connectionProfiles"), bytes);
        }
        if (c.outcome == Outcome::targetExists()) {
            EXPECT_EQ(defaults->string("connectionProfiles"), "mine");
        }
        if (c.outcome.isFailed()) {
            EXPECT_FALSE(defaults->get("connectionProfiles"));
        }
        // The former store is only read.
        if (fs::is_regular_file(store)) {
            EXPECT_EQ(readFile(store), damaged);
        }
    }
    // The former domain is the store file beside the current one.
    fs::remove_all(config / "trevalund");
    ASSERT_TRUE(defaults->remove("connectionProfiles"));
    writeFormerStore({{"connectionProfiles", bytes}});
    const auto domain = LegacyImport::ProfileSource::preferencesDomain(
        std::string(LegacyImport::legacyDomain), [&](std::string_view name) -> std::optional<std::string> {
            if (name == "XDG_CONFIG_HOME") return config.string();
            if (name == "HOME") return root.string();
            return std::nullopt;
        });
    EXPECT_EQ(LegacyImport::importProfiles(domain, *defaults), Outcome::copied());
    EXPECT_EQ(defaults->data("connectionProfiles"), bytes);
}

TEST_F(LegacyImportTest, LinkedFoldersAreRefusedWholeButProfilesStillCome) {
    writeFormerStore({{"connectionProfiles", DefaultsData{1}}});
    fs::create_directories(root / "elsewhere");
    writeFile(root / "elsewhere" / "keymap.json", "k");
    fs::create_symlink(root / "elsewhere", legacy);
    auto report = run();
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (LegacyImport::Report{Outcome::failed("legacyLink"), Outcome::failed("legacyLink"),
                                             Outcome::copied(), 0}));

    fs::remove(legacy);
    writeFile(legacy / "keymap.json", "k");
    fs::create_symlink(root / "elsewhere", target);
    ASSERT_TRUE(defaults->remove(LegacyImport::doneKey));
    report = run();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->keymap, Outcome::failed("targetLink"));
    EXPECT_EQ(report->grammars, Outcome::failed("targetLink"));
    EXPECT_EQ(readFile(root / "elsewhere" / "keymap.json"), "k");
}

TEST_F(LegacyImportTest, AFullDiskFailsThePartAndLeavesNothing) {
    fs::create_directories(target);
    ASSERT_EQ(::mount("tmpfs", target.c_str(), "tmpfs", 0, "size=256k"), 0) << "mounting a tmpfs needs root";
    writeFile(legacy / "Grammatiken" / "big.json", std::string(1 << 20, 'g'));
    writeFile(legacy / "keymap.json", "small");
    const auto report = run();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->keymap, Outcome::copied());
    EXPECT_EQ(report->grammars, Outcome::failed("ENOSPC"));
    EXPECT_TRUE(temps(target).empty());
    EXPECT_FALSE(present(target / "Grammatiken"));
    EXPECT_EQ(::umount2(target.c_str(), MNT_DETACH), 0);
}

TEST_F(LegacyImportTest, ARunKilledMidwayRunsAgainAndKeepsWhatWasFinished) {
    writeFile(legacy / "keymap.json", "former");
    writeFile(legacy / "Grammatiken" / "a.json", "a");
    const fs::path store = config / "zorvik" / "defaults.json";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto own = UserDefaults::open(store);
        if (!own) ::_exit(2);
        LegacyImport::runOnce(support, formerStore(), *own, {}, &LegacyImport::defaultCopyFile,
                              [](const fs::path& temp) {
                                  if (fs::is_directory(temp)) ::_exit(0);  // killed before the grammars land
                              });
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(target / "keymap.json"), "former");
    const auto left = temps(target);
    ASSERT_EQ(left.size(), 1u);

    auto again = UserDefaults::open(store).value();
    EXPECT_FALSE(again.get(LegacyImport::doneKey));
    const auto report = LegacyImport::runOnce(support, formerStore(), again);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->keymap, Outcome::targetExists());
    EXPECT_EQ(report->grammars, Outcome::copied());
    EXPECT_EQ(temps(target), left);
    EXPECT_EQ(again.boolValue(LegacyImport::doneKey), true);
}

TEST_F(LegacyImportTest, TheFileCopyReadsOnlyRegularFilesAndNeverHangs) {
    fs::create_directories(root / "in");
    ASSERT_EQ(::mkfifo((root / "in" / "fifo").c_str(), 0600), 0);
    writeFile(root / "in" / "file", "bytes");
    fs::create_symlink("file", root / "in" / "link");
    const auto refused = [&](const char* name) {
        auto copied = LegacyImport::defaultCopyFile(root / "in" / name, root / name);
        return copied ? std::string("copied") : LegacyImport::reason(copied.error());
    };
    EXPECT_EQ(refused("fifo"), "EINVAL");
    EXPECT_EQ(refused("link"), "ELOOP");
    EXPECT_FALSE(present(root / "fifo"));
    EXPECT_FALSE(present(root / "link"));
    EXPECT_EQ(refused("file"), "copied");
    EXPECT_EQ(refused("file"), "EEXIST");  // never over an existing file
    EXPECT_EQ(readFile(root / "file"), "bytes");
}

TEST(LegacyImportWords, ReportsAndNoticesSayWhatFailed) {
    const LegacyImport::Report onlyGrammars{Outcome::copied(), Outcome::failed("limit"), Outcome::targetExists(), 3};
    EXPECT_EQ(onlyGrammars.dictionary(), (DefaultsDictionary{{"keymap", "copied"}, {"grammars", "failed:limit"},
                                                             {"profiles", "targetExists"}, {"skipped", 3}}));
    auto notice = onlyGrammars.failureNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Die Übernahme aus der alten Version ist nicht ganz gelungen.");
    EXPECT_EQ(notice->hint, "Nicht übernommen: eigene Grammatiken. Zorvik versucht es nicht noch einmal. Kopieren Sie "
                            "sie bei Bedarf von Hand; die Hilfe (Erste Schritte, Abschnitt Umstieg) sagt, wie.");
    EXPECT_FALSE(notice->errnoValue);
    EXPECT_FALSE(notice->path);

    const LegacyImport::Report all{Outcome::failed("EIO"), Outcome::failed("type"), Outcome::failed("type"), 0};
    notice = all.failureNotice();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->hint->starts_with(
        "Nicht übernommen: Tastenbelegung, eigene Grammatiken und gespeicherte Server. Zorvik versucht"))
        << *notice->hint;
}

TEST(LegacyImportWords, ErrnoNamesFollowTheSymbolicConstants) {
    EXPECT_EQ(LegacyImport::errnoName(ELOOP), "ELOOP");
    EXPECT_EQ(LegacyImport::errnoName(ENAMETOOLONG), "ENAMETOOLONG");
    EXPECT_EQ(LegacyImport::errnoName(ENOTEMPTY), "ENOTEMPTY");
    EXPECT_EQ(LegacyImport::errnoName(EDQUOT), "EDQUOT");
    EXPECT_EQ(LegacyImport::errnoName(ENOSPC), "ENOSPC");
    EXPECT_EQ(LegacyImport::errnoName(ETIMEDOUT), "errno" + std::to_string(ETIMEDOUT));
    EXPECT_EQ(LegacyImport::reason(std::error_code(EACCES, std::generic_category())), "EACCES");
    EXPECT_EQ(LegacyImport::reason(std::make_error_code(std::io_errc::stream)), "EIO");
    EXPECT_EQ(LegacyImport::normalized({"a"}, "../../b/./c//"), (std::vector<std::string>{"..", "b", "c"}));
}

}  // namespace ZORVIK_UNITY_ID
