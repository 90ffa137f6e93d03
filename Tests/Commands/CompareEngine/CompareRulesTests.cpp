#include "Commands/CommandServices.h"
#include "Commands/CompareEngine/CompareRules.h"
#include "Commands/CompareEngine/FolderComparer.h"
#include "Commands/ContentTypeService.h"
#include "FileKitCore/Paths/FSPath.h"

#include <gtest/gtest.h>

#include <map>
#include <stop_token>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using zorvik::filekitcore::ArchiveID;
using zorvik::filekitcore::FileItem;
using zorvik::filekitcore::FileKind;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::SFTPConnectionID;
using zorvik::filekitcore::TimestampRule;
using Kind = CompareState::Kind;
using Dir = CompareDirection;
using Mode = CompareDirectionMode;

FileItem item(FileKind kind, std::int64_t size, std::int64_t seconds, std::int32_t nanos = 0) {
    FileItem i;
    i.name = "x";
    i.kind = kind;
    i.logicalSize = size;
    i.modified = {seconds, nanos};
    return i;
}
FileItem file(std::int64_t size, std::int64_t seconds, std::int32_t nanos = 0) {
    return item(FileKind::file, size, seconds, nanos);
}

TEST(CompareRulesTest, StateOfAPair) {
    const TimestampRule exact = TimestampRule::exact();
    const TimestampRule local = TimestampRule::compareLocal();
    const TimestampRule coarse = TimestampRule::coarse();
    const FileItem dir = item(FileKind::directory, 0, 100);
    const FileItem link = item(FileKind::symlink, 4, 100);
    struct Case {
        const char* what;
        std::optional<FileItem> left, right;
        TimestampRule rule;
        std::optional<bool> contentEqual;
        CompareState state;
    };
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, exact, std::nullopt, CompareState::notCompared(CompareSkipReason::unreadable)},
        {"right only", std::nullopt, file(1, 100), exact, std::nullopt, CompareState::onlyRight()},
        {"left only", file(1, 100), std::nullopt, exact, true, CompareState::onlyLeft()},
        {"file and folder", file(0, 100), dir, exact, std::nullopt, CompareState::kindMismatch()},
        {"file and link", file(4, 100), link, exact, std::nullopt, CompareState::kindMismatch()},
        {"two folders", dir, item(FileKind::directory, 7, 5), exact, false, CompareState::same()},
        {"sizes differ", file(1, 100), file(2, 100), coarse, true, CompareState::different()},
        {"links of other targets", link, link, exact, false, CompareState::different()},
        {"links of one target, other times", link, item(FileKind::symlink, 4, 101), exact, true, CompareState::same()},
        {"links not read, other times", link, item(FileKind::symlink, 4, 101), exact, std::nullopt,
         CompareState::probablySame()},
        {"FIFOs alike, other times", item(FileKind::other, 0, 100), item(FileKind::other, 0, 101), exact, true,
         CompareState::same()},
        {"1 s apart, coarse", file(5, 100), file(5, 101), coarse, std::nullopt, CompareState::same()},
        {"1 s apart, exact", file(5, 100), file(5, 101), exact, std::nullopt, CompareState::probablySame()},
        {"1 s apart, local", file(5, 100), file(5, 101), local, std::nullopt, CompareState::probablySame()},
        {"1 s apart, equal content, exact", file(5, 100), file(5, 101), exact, true, CompareState::same()},
        {"1 s apart, equal content, local", file(5, 100), file(5, 101), local, true, CompareState::same()},
        {"1 s apart, equal content, coarse", file(5, 100), file(5, 101), coarse, true, CompareState::same()},
        {"same time, content differs", file(5, 100), file(5, 100), exact, false, CompareState::different()},
        {"missing fraction, local", file(5, 100, 0), file(5, 100, 500'000'000), local, std::nullopt, CompareState::same()},
        {"missing fraction, exact", file(5, 100, 0), file(5, 100, 500'000'000), exact, std::nullopt,
         CompareState::probablySame()},
        {"before 1970", file(5, -1), file(5, -1), coarse, std::nullopt, CompareState::probablySame()},
    };
    for (const Case& c : cases) EXPECT_EQ(CompareRules::state(c.left, c.right, c.rule, c.contentEqual), c.state) << c.what;
}

CompareRow row(Kind kind, std::optional<FileItem> left, std::optional<FileItem> right) {
    CompareRow r;
    r.state = kind == Kind::notCompared ? CompareState::notCompared(CompareSkipReason::noAnswer) : CompareState{kind, {}};
    r.left = std::move(left);
    r.right = std::move(right);
    r.isFolder = (r.left && r.left->kind == FileKind::directory) || (r.right && r.right->kind == FileKind::directory);
    return r;
}

TEST(CompareRulesTest, DirectionsOverStatesModesAndArchiveSides) {
    const TimestampRule coarse = TimestampRule::coarse();
    const std::set<CompareSide> none;
    const std::set<CompareSide> rightArchive{CompareSide::right};
    const std::set<CompareSide> leftArchive{CompareSide::left};
    const std::set<CompareSide> both{CompareSide::left, CompareSide::right};
    const FileItem dir = item(FileKind::directory, 0, 0);
    const FileItem link = item(FileKind::symlink, 3, 0);
    const FileItem device = item(FileKind::other, 0, 0);

    CompareRow leftNewer3 = row(Kind::different, file(1, 103), file(2, 100));
    CompareRow leftNewer2 = row(Kind::different, file(1, 102), file(2, 100));
    CompareRow rightNewer = row(Kind::different, file(1, 100), file(2, 110));
    CompareRow onlyLeft = row(Kind::onlyLeft, file(1, 100), std::nullopt);
    CompareRow onlyRight = row(Kind::onlyRight, std::nullopt, file(1, 100));
    CompareRow onlyLeftFolder = row(Kind::onlyLeft, dir, std::nullopt);
    CompareRow onlyLeftLink = row(Kind::onlyLeft, link, std::nullopt);
    CompareRow onlyLeftDevice = row(Kind::onlyLeft, device, std::nullopt);
    CompareRow differentFolder = row(Kind::different, dir, dir);
    CompareRow insideBundle = leftNewer3;
    insideBundle.insideBundle = true;
    CompareRow bundle = differentFolder;
    bundle.isBundle = true;
    CompareRow onlyLeftBundle = onlyLeftFolder;
    onlyLeftBundle.isBundle = true;
    CompareRow differentLink = row(Kind::different, link, item(FileKind::symlink, 5, 0));
    CompareRow unclear = row(Kind::probablySame, file(1, 100), file(1, 200));
    CompareRow unclearLink = row(Kind::probablySame, link, link);

    struct Case {
        const char* what;
        CompareRow row;
        Mode mode;
        std::set<CompareSide> archives;
        bool may;
        std::optional<Dir> direction;
    };
    const std::optional<Dir> absent;
    const Case cases[] = {
        {"left 3 s newer", leftNewer3, Mode::both, none, true, Dir::toRight},
        {"left 2 s newer is the same time", leftNewer2, Mode::both, none, true, Dir::undecided},
        {"right newer", rightNewer, Mode::both, none, true, Dir::toLeft},
        {"right newer, left to right", rightNewer, Mode::leftToRight, none, true, Dir::undecided},
        {"left newer, right to left", leftNewer3, Mode::rightToLeft, none, true, Dir::undecided},
        {"only left", onlyLeft, Mode::both, none, true, Dir::toRight},
        {"only left, right to left", onlyLeft, Mode::rightToLeft, none, true, Dir::undecided},
        {"only right", onlyRight, Mode::both, none, true, Dir::toLeft},
        {"only right, left to right", onlyRight, Mode::leftToRight, none, true, Dir::undecided},
        {"only left folder", onlyLeftFolder, Mode::both, none, true, Dir::toRight},
        {"only left link", onlyLeftLink, Mode::both, none, true, Dir::toRight},
        {"only left bundle", onlyLeftBundle, Mode::both, none, true, Dir::toRight},
        {"only left device", onlyLeftDevice, Mode::both, none, false, absent},
        {"different folder", differentFolder, Mode::both, none, true, Dir::undecided},
        {"inside a bundle", insideBundle, Mode::both, none, false, absent},
        {"different bundle", bundle, Mode::both, none, false, absent},
        {"different links", differentLink, Mode::both, none, false, absent},
        {"probably same", unclear, Mode::both, none, true, Dir::undecided},
        {"probably same links", unclearLink, Mode::both, none, false, absent},
        {"same", row(Kind::same, file(1, 1), file(1, 1)), Mode::both, none, false, absent},
        {"name conflict", row(Kind::nameConflict, file(1, 1), std::nullopt), Mode::both, none, false, absent},
        {"kind mismatch", row(Kind::kindMismatch, file(1, 1), dir), Mode::both, none, false, absent},
        {"not compared", row(Kind::notCompared, dir, dir), Mode::both, none, false, absent},
        {"right archive: only left", onlyLeft, Mode::both, rightArchive, false, absent},
        {"right archive: left newer", leftNewer3, Mode::both, rightArchive, true, Dir::undecided},
        {"right archive: right newer", rightNewer, Mode::both, rightArchive, true, Dir::toLeft},
        {"right archive: only right", onlyRight, Mode::both, rightArchive, true, Dir::toLeft},
        {"left archive: only right", onlyRight, Mode::both, leftArchive, false, absent},
        {"left archive: right newer", rightNewer, Mode::both, leftArchive, true, Dir::undecided},
        {"left archive: only left", onlyLeft, Mode::both, leftArchive, true, Dir::toRight},
        {"both archives: only left", onlyLeft, Mode::both, both, false, absent},
        {"both archives: different", leftNewer3, Mode::both, both, false, absent},
        {"left archive: device", onlyLeftDevice, Mode::both, leftArchive, false, absent},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareRules::mayHaveDirection(c.row, c.archives), c.may) << c.what;
        EXPECT_EQ(CompareRules::defaultDirection(c.row, coarse, c.mode, c.archives), c.direction) << c.what;
        if (c.archives.empty()) {
            EXPECT_EQ(CompareRules::mayHaveDirection(c.row), c.may) << c.what;
            EXPECT_EQ(CompareRules::defaultDirection(c.row, coarse, c.mode), c.direction) << c.what;
        }
    }
    EXPECT_TRUE(CompareRules::writesIntoArchive(Dir::toRight, rightArchive));
    EXPECT_FALSE(CompareRules::writesIntoArchive(Dir::toLeft, rightArchive));
    EXPECT_TRUE(CompareRules::writesIntoArchive(Dir::toLeft, leftArchive));
    EXPECT_FALSE(CompareRules::writesIntoArchive(Dir::undecided, both));
}

// Knows the folder types "app" (a package) and "dir", and the package file type "pkgfile".
class PackageTypes final : public ContentTypeService {
public:
    std::optional<std::string> typeForExtension(std::string_view ext, Base base) const override {
        if (base != Base::folder) return std::nullopt;
        if (ext == "app") return "test.application";
        if (ext == "dir") return "test.plainfolder";
        return std::nullopt;
    }
    bool isDynamic(const std::string&) const override { return false; }
    std::optional<std::string> localizedDescription(const std::string&) const override { return std::nullopt; }
    bool conforms(const std::string& type, Base base) const override {
        return base == Base::package && (type == "test.application" || type == "test.packagefile");
    }
    bool conforms(const std::string& type, const std::string& other) const override { return type == other; }
    std::optional<std::string> type(std::string_view) const override { return std::nullopt; }
};

TEST(CompareRulesTest, BundleNamesByTheContentTypeOfTheirExtension) {
    const PackageTypes types;
    const std::pair<std::string, bool> cases[] = {
        {"Rechner.app", true}, {"a.b.app", true}, {".app", false},   {"Rechner.", false}, {"Rechner", false},
        {"x.dir", false},      {"x.pkgfile", false}, {"x.APP", false},
    };
    for (const auto& [name, bundle] : cases) EXPECT_EQ(CompareRules::isBundleName(name, types), bundle) << name;
    // Without a package type on this system no folder name is a bundle.
    EXPECT_FALSE(CompareRules::isBundleName("Rechner.app"));
}

// Answers file-system types by path, counting the questions; a missing path never answers.
class FakeVolumes final : public VolumeResolver {
public:
    std::map<std::string, std::string> types;
    std::vector<std::string> asked;
    void fsTypeName(const FSPath& path, std::function<void(std::string)> answer) override {
        asked.push_back(path.posix());
        if (auto found = types.find(path.posix()); found != types.end()) answer(found->second);
    }
    void watcherStatus(const FSPath&, std::function<void(WatcherStatus)>) override {}
};

TEST(CompareRulesTest, TimeRuleOfTwoRoots) {
    const FSPath a = FSPath::local("/media/stick/a");
    const FSPath b = FSPath::local("/home/u/b");
    const FSPath server(FSEndpoint::sftp(SFTPConnectionID()), "/srv/b");
    const FSPath archive(FSEndpoint::archive(ArchiveID()), "/");
    struct Case {
        const char* what;
        FSPath left, right;
        std::map<std::string, std::string> types;
        TimestampRule rule;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"exfat left", a, b, {{a.posix(), "exfat"}, {b.posix(), "ext4"}}, TimestampRule::coarse(), {a.posix()}},
        {"vfat right", a, b, {{a.posix(), "ext4"}, {b.posix(), "vfat"}}, TimestampRule::coarse(), {a.posix(), b.posix()}},
        {"msdos right", a, b, {{a.posix(), "btrfs"}, {b.posix(), "msdos"}}, TimestampRule::coarse(), {a.posix(), b.posix()}},
        {"two ext4", a, b, {{a.posix(), "ext4"}, {b.posix(), "ext4"}}, TimestampRule::compareLocal(), {a.posix(), b.posix()}},
        {"FAT spelled otherwise", a, b, {{a.posix(), "EXFAT"}, {b.posix(), "fat"}}, TimestampRule::compareLocal(),
         {a.posix(), b.posix()}},
        {"server right", a, server, {{a.posix(), "exfat"}}, TimestampRule::coarse(), {}},
        {"archive left", archive, b, {}, TimestampRule::coarse(), {}},
    };
    for (const Case& c : cases) {
        FakeVolumes volumes;
        volumes.types = c.types;
        EXPECT_EQ(FolderComparer::timestampRule(c.left, c.right, &volumes, {}), c.rule) << c.what;
        EXPECT_EQ(volumes.asked, c.asked) << c.what;
    }
    EXPECT_EQ(FolderComparer::timestampRule(a, b, nullptr, {}), TimestampRule::compareLocal());
    EXPECT_EQ(FolderComparer::timestampRule(a, server, nullptr, {}).windowSeconds, 2);
    EXPECT_FALSE(FolderComparer::timestampRule(a, server, nullptr, {}).toleratesMissingFraction);

    // A resolver that never answers: a stopped caller gets the local rule at once.
    FakeVolumes silent;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(FolderComparer::timestampRule(a, b, &silent, stop.get_token()), TimestampRule::compareLocal());
}

TEST(CompareRulesTest, TimeRuleStopsWaitingForASilentResolverWhenTheCallerStops) {
    FakeVolumes silent;
    std::stop_source stop;
    std::optional<TimestampRule> rule;
    std::jthread caller([&] { rule = FolderComparer::timestampRule(FSPath::local("/a"), FSPath::local("/b"), &silent, stop.get_token()); });
    stop.request_stop();
    caller.join();
    EXPECT_EQ(rule, TimestampRule::compareLocal());
}

}  // namespace ZORVIK_UNITY_ID
