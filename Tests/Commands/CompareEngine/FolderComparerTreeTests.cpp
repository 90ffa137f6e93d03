// Row classification on real folder trees through the local backend, and archive roots through
// the real archive backend.

#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/ArchiveBook.h"
#include "Commands/CompareEngine/ArchiveCompareSupport.h"
#include "Commands/CompareEngine/CompareTestSupport.h"
#include "FileKitCore/RoutingFileSystem.h"
#include "FileKitCore/Uuid.h"
#include "LocalFS/LocalFS.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::testsupport::compare;
namespace fsys = std::filesystem;
namespace archivefs = zorvik::archivefs;
using zorvik::filekitcore::ArchiveID;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::RoutingFileSystem;
using zorvik::filekitcore::Uuid;

class CompareTreeTest : public ::testing::Test {
protected:
    fsys::path dir = fsys::temp_directory_path() / ("zorvik-cmp-tree-" + Uuid::random().text());
    std::shared_ptr<zorvik::localfs::LocalFS> local = std::make_shared<zorvik::localfs::LocalFS>(nullptr);
    std::shared_ptr<archivefs::ArchiveRegistry> registry = std::make_shared<archivefs::ArchiveRegistry>();
    std::shared_ptr<archivefs::ArchiveFileSystem> archiveFS = std::make_shared<archivefs::ArchiveFileSystem>(
        registry, local, archivefs::ArchiveIndexBuilder::PartialPolicy::standard(), std::chrono::seconds(1),
        std::chrono::milliseconds(250));
    std::shared_ptr<RoutingFileSystem> fs = std::make_shared<RoutingFileSystem>(local, nullptr, archiveFS);
    std::vector<fsys::path> mounts;

    CompareTreeTest() {
        fsys::create_directories(dir / "L");
        fsys::create_directories(dir / "R");
    }
    ~CompareTreeTest() override {
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
        std::error_code ec;
        fsys::remove_all(dir, ec);
    }

    // A file with a fixed modification time, its folders made as needed.
    void file(const std::string& relative, const std::string& text) {
        const fsys::path path = dir / relative;
        fsys::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        const timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    void folder(const std::string& relative) { fsys::create_directories(dir / relative); }
    bool mount(const char* source, const std::string& target, const char* type, unsigned long flags) {
        folder(target);
        if (::mount(source, (dir / target).c_str(), type, flags, nullptr) != 0) return false;
        mounts.push_back(dir / target);
        return true;
    }
    FSPath at(const std::string& relative) const { return FSPath::local((dir / relative).string()); }
    FolderComparer::RunSetup setup(ArchiveCompareSupport* archive = nullptr) {
        FolderComparer::RunSetup s;
        s.via = fs;
        s.archive = archive;
        return s;
    }
    ArchiveID registered(const std::string& name) {
        auto id = registry->registerArchive(at(name), dir / name, std::nullopt);
        EXPECT_TRUE(id.has_value());
        return id.value_or(ArchiveID());
    }
    static FSPath inside(const ArchiveID& id, std::vector<std::string> components = {}) {
        return FSPath(FSEndpoint::archive(id), std::move(components), true);
    }
    void shell(const std::string& command) {
        const std::string full = "cd '" + dir.string() + "' && " + command + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(full.c_str()), 0) << command;
    }
};

TEST_F(CompareTreeTest, ClassificationScenarios) {
    struct Expect {
        std::string path;
        std::optional<CompareState> state;  // none: the path has no row
        bool isFolder = false;
        bool hasUnlistedEntries = false;
    };
    struct Scenario {
        const char* what;
        std::function<void()> make;
        CompareOptions options;
        std::vector<Expect> rows;
        std::vector<std::string> cloud = {};
    };
    CompareOptions depth1;
    depth1.maxDepth = 1;
    CompareOptions depth2;
    depth2.maxDepth = 2;
    CompareOptions flat;
    flat.recursive = false;
    CompareOptions hidden;
    hidden.includeHidden = true;
    CompareOptions content;
    content.checkContent = true;

    const Scenario scenarios[] = {
        {"a difference three levels down",
         [&] {
             file("L/a/b/c/f", "x");
             file("R/a/b/c/f", "yy");
             file("L/s", "same");
             file("R/s", "same");
         },
         {},
         {{"a/b/c/f", CompareState::different()},
          {"a/b/c", CompareState::different(), true},
          {"a/b", CompareState::different(), true},
          {"a", CompareState::different(), true},
          {"s", CompareState::same()}}},
        {"depth limit 1",
         [&] {
             file("L/sub/x", "1");
             file("R/sub/x", "1");
             file("L/onlyL/x", "1");
         },
         depth1,
         {{"sub", CompareState::notCompared(CompareSkipReason::depthLimit), true},
          {"onlyL", CompareState::onlyLeft(), true},
          {"sub/x", std::nullopt}}},
        {"depth limit 2",
         [&] {
             file("L/sub/deep/x", "1");
             file("R/sub/deep/x", "1");
             file("L/sub/x", "1");
             file("R/sub/x", "1");
             file("L/sub2/deep/x", "1");
             file("R/sub2/deep/x", "1");
             file("L/sub2/f", "1");
             file("R/sub2/f", "22");
         },
         depth2,
         {{"sub/deep", CompareState::notCompared(CompareSkipReason::depthLimit), true},
          {"sub/x", CompareState::same()},
          {"sub", CompareState::notCompared(CompareSkipReason::depthLimit), true},
          {"sub2", CompareState::different(), true},
          {"sub/deep/x", std::nullopt}}},
        {"not recursive",
         [&] {
             file("L/sub/x", "1");
             file("R/sub/x", "2");
             file("L/onlyL/x", "1");
         },
         flat,
         {{"sub", CompareState::notCompared(CompareSkipReason::depthLimit), true},
          {"onlyL", CompareState::onlyLeft(), true},
          {"sub/x", std::nullopt}}},
        {"a hidden file on one side",
         [&] {
             file("L/d/.h", "1");
             file("L/d/v", "1");
             file("R/d/v", "1");
         },
         {},
         {{"d/.h", std::nullopt}, {"d", CompareState::same(), true, true}}},
        {"hidden files included",
         [&] {
             file("L/d/.h", "1");
             folder("R/d");
         },
         hidden,
         {{"d/.h", CompareState::onlyLeft()}, {"d", CompareState::different(), true, false}}},
        {"internal names, hidden ones included",
         [&] {
             file("L/d/.zorv-partial", "1");
             folder("R/d");
         },
         hidden,
         {{"d/.zorv-partial", std::nullopt}, {"d", CompareState::same(), true, true}}},
        {"a folder against a file",
         [&] {
             file("L/k/x", "1");
             file("R/k", "1");
         },
         {},
         {{"k", CompareState::kindMismatch(), true}, {"k/x", std::nullopt}}},
        {"links to folders are never entered",
         [&] {
             folder("L/d");
             folder("R/d");
             fsys::create_directory_symlink("..", dir / "L/d/up");
             fsys::create_directory_symlink("..", dir / "R/d/up");
         },
         {},
         {{"d/up/d", std::nullopt}}},
        {"FIFOs are never read and are the same by their type",
         [&] {
             ASSERT_EQ(::mkfifo((dir / "L/p").c_str(), 0600), 0);
             ASSERT_EQ(::mkfifo((dir / "R/p").c_str(), 0600), 0);
         },
         content,
         {{"p", CompareState::same()}}},
        {"a cloud folder below the root, in another case",
         [&] {
             file("L/Cloud/x", "1");
             file("R/Cloud/x", "1");
         },
         {},
         {{"Cloud", CompareState::notCompared(CompareSkipReason::cloud), true}, {"Cloud/x", std::nullopt}},
         {"L/cloud"}},
    };

    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        std::error_code ec;
        fsys::remove_all(dir / "L", ec);
        fsys::remove_all(dir / "R", ec);
        folder("L");
        folder("R");
        s.make();
        EventRecorder recorder;
        FolderComparer::RunSetup runSetup = setup();
        for (const std::string& c : s.cloud) runSetup.cloudRoots.push_back(at(c));
        ASSERT_TRUE(FolderComparer::run(at("L"), at("R"), s.options, runSetup, recorder.emit()).has_value());
        const auto rows = recorder.byPath();
        for (const Expect& e : s.rows) {
            if (!e.state) {
                EXPECT_FALSE(rows.contains(e.path)) << e.path;
                continue;
            }
            ASSERT_TRUE(rows.contains(e.path)) << e.path;
            EXPECT_EQ(rows.at(e.path).state, *e.state) << e.path;
            EXPECT_EQ(rows.at(e.path).isFolder, e.isFolder) << e.path;
            EXPECT_EQ(rows.at(e.path).hasUnlistedEntries, e.hasUnlistedEntries) << e.path;
        }
        if (std::string(s.what).starts_with("FIFO")) {
            ASSERT_TRUE(rows.contains("p"));
            EXPECT_FALSE(rows.at("p").contentChecked);
            EXPECT_EQ(rows.at("p").left->kind, FileKind::other);
        }
        EXPECT_TRUE(recorder.ends().at(0).complete);
    }
}

TEST_F(CompareTreeTest, RootsGivenThroughLinks) {
    file("L/x", "1");
    file("R/x", "1");
    file("plain", "1");
    fsys::create_directory_symlink(dir / "L", dir / "toL");
    fsys::create_symlink(dir / "plain", dir / "toFile");
    fsys::create_symlink(dir / "gone", dir / "dangling");
    EventRecorder recorder;
    ASSERT_TRUE(FolderComparer::run(at("toL"), at("R"), {}, setup(), recorder.emit()).has_value());
    EXPECT_EQ(recorder.byPath().at("x").state, CompareState::same());
    EXPECT_EQ(compareError(FolderComparer::run(at("toFile"), at("R"), {}, setup(), recorder.emit())),
              CompareError::rootNotAFolder(CompareSide::left));
    EXPECT_EQ(compareError(FolderComparer::run(at("R"), at("dangling"), {}, setup(), recorder.emit())),
              CompareError::rootUnreadable(CompareSide::right, ENOENT));
    // The default setup knows the search's cloud roots and listing deadline.
    const auto defaults = FolderComparer::defaultSetup(fs, nullptr, nullptr);
    ASSERT_EQ(defaults.cloudRoots.size(), 2u);
    EXPECT_EQ(defaults.cloudRoots[1].lastComponent(), "CloudStorage");
    EXPECT_EQ(defaults.listTimeout, std::chrono::seconds(5));
}

// A tmpfs mounted inside the tree and a bind mount of the root below itself, in the test
// program's private mount namespace.
TEST_F(CompareTreeTest, MountsInsideTheTree) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    folder("R/m");
    folder("R/a/loop");
    file("L/a/x", "1");
    file("R/a/x", "1");
    ASSERT_TRUE(mount("tmpfs", "L/m", "tmpfs", 0));
    ASSERT_TRUE(mount((dir / "L").c_str(), "L/a/loop", nullptr, MS_BIND));
    EventRecorder recorder;
    ASSERT_TRUE(FolderComparer::run(at("L"), at("R"), {}, setup(), recorder.emit()).has_value());
    const auto rows = recorder.byPath();
    EXPECT_EQ(rows.at("m").state, CompareState::notCompared(CompareSkipReason::otherDevice));
    EXPECT_EQ(rows.at("a/loop").state, CompareState::notCompared(CompareSkipReason::unreadable));
    EXPECT_FALSE(rows.contains("a/loop/a"));
    EXPECT_EQ(rows.at("a").state, CompareState::different());
}

TEST_F(CompareTreeTest, ATarRootAgainstItsUnpackedCopyIsSameInOnePass) {
    file("src/a.txt", "alpha");
    file("src/docs/b.txt", std::string(70'000, 'b'));
    file("src/docs/c.txt", "charlie");
    file("src/empty", "");
    shell("cd src && bsdtar -cf ../t.tar a.txt docs empty");
    const ArchiveID id = registered("t.tar");
    ArchiveCompareSupport support(registry);
    CompareOptions options;
    options.checkContent = true;
    EventRecorder recorder;
    ASSERT_TRUE(FolderComparer::run(inside(id), at("src"), options, setup(&support), recorder.emit()).has_value());
    const auto rows = recorder.byPath();
    ASSERT_EQ(rows.size(), 5u);
    for (const auto& [path, row] : rows) {
        EXPECT_EQ(row.state, CompareState::same()) << path;
    }
    EXPECT_TRUE(rows.at("docs/b.txt").contentChecked);
    EXPECT_EQ(support.passesStarted(), 1);
    EXPECT_TRUE(recorder.ends().at(0).complete);
}

TEST_F(CompareTreeTest, ArchiveRootChecksComeBeforeEitherRootIsPrepared) {
    file("src/a.txt", "alpha");
    file("src/b.txt", std::string(100'000, 'b'));
    file("src/c.txt", "charlie");
    shell("cd src && bsdtar -cf ../t.tar a.txt b.txt c.txt && cp ../t.tar ../cut.tar && truncate -s 60000 ../cut.tar");
    archivefs::ArchiveLimits limits = archivefs::ArchiveLimits::standard();
    limits.maxEntries = 2;
    auto small = std::make_shared<archivefs::ArchiveRegistry>(limits);
    auto truncated = small->registerArchive(at("t.tar"), dir / "t.tar", std::nullopt);
    auto cut = small->registerArchive(at("cut.tar"), dir / "cut.tar", std::nullopt);
    ASSERT_TRUE(truncated.has_value());
    ASSERT_TRUE(cut.has_value());
    ArchiveCompareSupport support(small);
    EventRecorder recorder;
    EXPECT_EQ(compareError(FolderComparer::run(at("missing"), inside(*truncated), {}, setup(&support), recorder.emit())),
              CompareError::archiveTruncated(CompareSide::right));
    EXPECT_EQ(compareError(FolderComparer::run(inside(*cut), inside(*truncated), {}, setup(&support), recorder.emit())),
              CompareError::rootUnreadable(CompareSide::left, EIO));
    EXPECT_TRUE(recorder.events().empty());
}

TEST_F(CompareTreeTest, AnEncryptedZipRootWithARefusedPasswordEndsCancelled) {
    file("src/secret.txt", "top secret");
    shell("cd src && 7z a -tzip -pswordfish ../e.zip secret.txt");
    const ArchiveID id = registered("e.zip");
    int asked = 0;
    ArchiveCompareSupport support(registry, {}, [&](const ArchiveID&, const std::vector<archivefs::ArchiveIndexEntry>&) {
        ++asked;
        return false;
    });
    CompareOptions options;
    options.checkContent = true;
    EventRecorder recorder;
    auto result = FolderComparer::run(inside(id), at("src"), options, setup(&support), recorder.emit());
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancellation());
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(recorder.events().size(), 1u);
    EXPECT_EQ(recorder.ends().at(0).reason, CompareEndReason::cancelled());

    // Without the content check nothing is asked, and the sizes and times decide.
    EventRecorder plain;
    ASSERT_TRUE(FolderComparer::run(inside(id), at("src"), {}, setup(&support), plain.emit()).has_value());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(plain.byPath().contains("secret.txt"));
}

TEST_F(CompareTreeTest, ArchiveNamesThatDifferOnlyInCaseBecomeConflictVariants) {
    file("src/Dup.txt", "one");
    file("src/dup.txt", "one");
    file("src/other.txt", "x");
    shell("cd src && bsdtar -cf ../d.tar Dup.txt dup.txt other.txt");
    file("R/dup.txt", "one");
    file("R/other.txt", "x");
    const ArchiveID id = registered("d.tar");
    ArchiveCompareSupport support(registry);
    EventRecorder recorder;
    ASSERT_TRUE(FolderComparer::run(inside(id), at("R"), {}, setup(&support), recorder.emit()).has_value());
    std::vector<std::int64_t> variants;
    for (const CompareRow& row : recorder.rows()) {
        if (row.relativePath == std::vector<std::string>{"dup.txt"}) {
            EXPECT_EQ(row.state, CompareState::nameConflict());
            variants.push_back(row.id.variant);
        }
    }
    EXPECT_EQ(variants, (std::vector<std::int64_t>{0, 1}));
    const auto rows = recorder.byPath();
    EXPECT_EQ(rows.at("other.txt").state, CompareState::same());
    EXPECT_FALSE(rows.at("other.txt").direction.has_value());
}

TEST_F(CompareTreeTest, AOneSidedFileAgainstAnArchiveSideCarriesNoDirection) {
    file("src/a.txt", "alpha");
    shell("cd src && bsdtar -cf ../t.tar a.txt");
    file("L/a.txt", "alpha");
    file("L/new.txt", "new");
    const ArchiveID id = registered("t.tar");
    ArchiveCompareSupport support(registry);
    EventRecorder recorder;
    ASSERT_TRUE(FolderComparer::run(at("L"), inside(id), {}, setup(&support), recorder.emit()).has_value());
    const auto rows = recorder.byPath();
    EXPECT_EQ(rows.at("new.txt").state, CompareState::onlyLeft());
    EXPECT_FALSE(rows.at("new.txt").direction.has_value());
}

}  // namespace ZORVIK_UNITY_ID
