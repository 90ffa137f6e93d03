// Packer temporary names, spool files and the temp ledger with its launch sweep.

#include "FileOps/ZipPacking/ZipPacker.h"
#include "FileOps/ZipPacking/ZipTempLedger.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace zorvik::fileops;
namespace fs = std::filesystem;

namespace ZORVIK_UNITY_ID {

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::exists(folder)) return files;
    for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
    return files;
}

TEST(ZipTempNames, MadeNamesMatchAndLookAlikesDoNot) {
    const std::string name = ZipPacker::makeTempName();
    EXPECT_TRUE(ZipPacker::isOwnTempName(name)) << name;
    EXPECT_EQ(name.size(), 30u);
    EXPECT_EQ(name[10 + 12], '4');  // the UUID's version digit
    std::string upper = name;
    upper[12] = 'A';
    upper[13] = 'B';
    for (const std::string& other : {upper, name.substr(1), name + "x", std::string(".zorv-zip-0123456789abcdeg.tmp")})
        EXPECT_FALSE(ZipPacker::isOwnTempName(other)) << other;
    EXPECT_TRUE(ZipPacker::isOwnTempName(".zorv-zip-0123456789abcdef.tmp"));
}

class TempLedger : public ::testing::Test {
protected:
    fs::path root() const { return ZipStaging::ledgerRoot(dir.path() / "staging"); }
    // A record of a process that is gone.
    fs::path deadRecord(const std::string& contents) const {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        int status = 0;
        ::waitpid(child, &status, 0);
        fs::create_directories(root());
        const fs::path record = root() / (std::to_string(child) + "-" + std::to_string(counter++) + ".zip-temp");
        std::ofstream(record, std::ios::binary) << contents;
        return record;
    }
    fs::path tempFile(const fs::path& folder, const std::string& name = ZipPacker::makeTempName()) const {
        fs::create_directories(folder);
        std::ofstream(folder / name) << "partial";
        return folder / name;
    }
    zorvik::platform::testing::TempFolder dir;
    mutable int counter = 0;
};

TEST_F(TempLedger, RecordsArePrivateAndHoldThePath) {
    const ZipTempLedger ledger(root());
    auto record = ledger.record("/some/where/.zorv-zip-0123456789abcdef.tmp", 4242);
    ASSERT_TRUE(record);
    const std::string name = record->file.filename();
    EXPECT_TRUE(name.starts_with("4242-")) << name;
    EXPECT_TRUE(name.ends_with(".zip-temp"));
    EXPECT_EQ(name.size(), 5 + 36 + 9);
    struct stat st {};
    ASSERT_EQ(::stat(record->file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(root().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::ifstream in(record->file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "/some/where/.zorv-zip-0123456789abcdef.tmp");
    ZipTempLedger::clear(*record);
    EXPECT_TRUE(filesIn(root()).empty());

    // A ledger folder that others may write into is not ours to trust.
    ASSERT_EQ(::chmod(root().c_str(), 0777), 0);
    EXPECT_FALSE(ledger.record("/x/.zorv-zip-0123456789abcdef.tmp", 1));
}

TEST_F(TempLedger, SpoolIsUnlinkedAtOnceOrKeptWithItsRecord) {
    const fs::path folder = dir.path() / "out";
    fs::create_directories(folder);
    ZipPacker::SpoolPlace place{folder, ZipTempLedger(root()), {}};
    {
        auto spool = ZipPacker::Spool::open(place);
        ASSERT_TRUE(spool);
        EXPECT_FALSE((*spool)->linked());
        EXPECT_TRUE(filesIn(folder).empty());
        EXPECT_TRUE(filesIn(root()).empty());
        EXPECT_EQ(::write((*spool)->fd(), "abc", 3), 3);
        (*spool)->discard();
        (*spool)->discard();
    }
    std::string seen;
    place.unlink = [&](const std::string& path) {
        seen = path;
        return -1;
    };
    auto kept = ZipPacker::Spool::open(place);
    ASSERT_TRUE(kept);
    EXPECT_TRUE((*kept)->linked());
    EXPECT_EQ(filesIn(folder), std::vector{fs::path(seen)});
    EXPECT_TRUE(ZipPacker::isOwnTempName(fs::path(seen).filename().native()));
    EXPECT_EQ(filesIn(root()).size(), 1u);
    EXPECT_TRUE((*kept)->record());
    (*kept)->discard();
    EXPECT_TRUE(filesIn(folder).empty());
    EXPECT_TRUE(filesIn(root()).empty());

    // A folder that cannot take the spool: the record goes again.
    place.folder = dir.path() / "missing";
    auto failed = ZipPacker::Spool::open(place);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().errnoValue(), ENOENT);
    EXPECT_TRUE(filesIn(root()).empty());
}

TEST_F(TempLedger, SweepRemovesOnlyWhatIsSafelyOurs) {
    const fs::path spools = dir.path() / "spools";
    const fs::path orphan = tempFile(spools);
    const fs::path orphanRecord = deadRecord(orphan.native());
    const fs::path goneRecord = deadRecord((spools / ZipPacker::makeTempName()).native());
    const fs::path relative = tempFile(spools);
    const fs::path relativeRecord = deadRecord(relative.filename().native());
    const fs::path foreign = tempFile(spools, "report.pdf");
    const fs::path foreignRecord = deadRecord(foreign.native());
    const fs::path huge = tempFile(spools);
    const fs::path hugeRecord = deadRecord(huge.native() + std::string(65'536 - huge.native().size(), '/'));
    const fs::path live = tempFile(spools);
    fs::create_directories(root());
    const fs::path liveRecord = root() / (std::to_string(::getpid()) + "-A.zip-temp");
    std::ofstream(liveRecord) << live.native();
    const fs::path initRecord = root() / "1-B.zip-temp";  // a process that exists, maybe another user's
    std::ofstream(initRecord) << live.native();
    const fs::path unmounted = fs::path("/nonexistent-volume-zip/x") / ZipPacker::makeTempName();
    const fs::path freshUnreachable = deadRecord(unmounted.native());
    const fs::path oldUnreachable = deadRecord(unmounted.native());
    const struct timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 2'592'001, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, oldUnreachable.c_str(), old, 0), 0);

    ZipTempLedger::sweep(root());

    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_FALSE(fs::exists(orphanRecord));
    EXPECT_FALSE(fs::exists(goneRecord));
    EXPECT_FALSE(fs::exists(relativeRecord));
    EXPECT_TRUE(fs::exists(relative));
    EXPECT_FALSE(fs::exists(foreignRecord));
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(hugeRecord));
    EXPECT_TRUE(fs::exists(huge));
    EXPECT_TRUE(fs::exists(liveRecord));
    EXPECT_TRUE(fs::exists(initRecord));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(freshUnreachable));
    EXPECT_FALSE(fs::exists(oldUnreachable));

    ZipTempLedger::sweep(dir.path() / "no-such-ledger");
}

TEST_F(TempLedger, SweepLeavesRecordsOfOtherUsers) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a record to another user";
    const fs::path spool = tempFile(dir.path() / "spools");
    const fs::path record = deadRecord(spool.native());
    ASSERT_EQ(::chown(record.c_str(), 65534, 65534), 0);
    ZipTempLedger::sweep(root());
    EXPECT_TRUE(fs::exists(record));
    EXPECT_TRUE(fs::exists(spool));
}

}  // namespace ZORVIK_UNITY_ID
