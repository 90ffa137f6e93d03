#include "LocalFS/LocalFS.h"
#include "LocalFS/Support/AsUser.h"
#include "LocalFS/Support/ScratchFolder.h"
#include "LocalFS/Support/ScratchMount.h"

#include "Support/FailureOf.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace zorvik::localfs {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using writetests::ScratchFolder;
using writetests::ScratchMount;
using writetests::entryExists;
using writetests::readFile;
using writetests::writeFile;

FSPath local(const std::filesystem::path& p) { return FSPath::local(p.string()); }

std::size_t entryCount(const std::filesystem::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

TEST(Cloning, AnswersUnsupportedOrFailsBeforeCreatingAnything) {
    ScratchFolder scratch;
    LocalFS fs(nullptr);
    writeFile(scratch / "file", "data");
    ::mkdir((scratch / "folder").c_str(), 0755);
    ::symlink("file", (scratch / "link").c_str());
    ::mkfifo((scratch / "pipe").c_str(), 0644);
    const auto target = local(scratch / "clone");

    EXPECT_EQ(FAILURE_OF(fs.cloneContents(local(scratch / "folder"), target)),
              AnyError(WriteError::posix(EISDIR, local(scratch / "folder"))));
    EXPECT_EQ(fs.cloneContents(local(scratch / "link"), target), CloneOutcome::unsupported);
    EXPECT_EQ(fs.cloneContents(local(scratch / "pipe"), target), CloneOutcome::unsupported);
    EXPECT_EQ(FAILURE_OF(fs.cloneContents(local(scratch / "absent"), target)),
              AnyError(WriteError::posix(ENOENT, local(scratch / "absent"))));
    EXPECT_EQ(FAILURE_OF(fs.cloneContents(local(scratch / "file"), local(scratch / "folder"))),
              AnyError(WriteError::posix(EEXIST, local(scratch / "folder"))));
    EXPECT_EQ(FAILURE_OF(fs.cloneContents(local(scratch / "file"), FSPath::local("x"))),
              AnyError(WriteError::posix(EINVAL, FSPath::local("x"))));
    EXPECT_FALSE(entryExists(scratch / "clone"));
    EXPECT_EQ(entryCount(scratch.path()), 4u);
}

class CloningVolume : public ::testing::Test {
protected:
    static void SetUpTestSuite() { mount_ = ScratchMount::make(ScratchMount::Kind::cloning, whyNot_); }
    static void TearDownTestSuite() { mount_.reset(); }
    void SetUp() override {
        if (!mount_) GTEST_SKIP() << whyNot_;
        folder_ = std::make_unique<ScratchFolder>(mount_->path());
    }
    // A fresh folder on the cloning volume for each test.
    const ScratchFolder& volume() const { return *folder_; }

    LocalFS fs{nullptr};

private:
    static inline std::unique_ptr<ScratchMount> mount_;
    static inline std::string whyNot_;
    std::unique_ptr<ScratchFolder> folder_;
};

TEST_F(CloningVolume, ClonesAndAlignsOwnerAndMode) {
    writeFile(volume() / "source", std::string(100'000, 'z'));
    ASSERT_EQ(::chown((volume() / "source").c_str(), 1234, 5678), 0);
    ASSERT_EQ(::chmod((volume() / "source").c_str(), 0640), 0);
    std::vector<CloneSeamStage> stages;
    fs.cloneSeam = [&](CloneSeamStage s, const FSPath&, const FSPath&) { stages.push_back(s); };

    auto outcome = fs.cloneContents(local(volume() / "source"), local(volume() / "clone"));
    ASSERT_TRUE(outcome.has_value()) << outcome.error().describe();
    EXPECT_EQ(*outcome, CloneOutcome::cloned);
    EXPECT_TRUE(readFile(volume() / "clone") == std::string(100'000, 'z'));
    struct stat st {};
    ::lstat((volume() / "clone").c_str(), &st);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(stages, (std::vector{CloneSeamStage::beforeClone, CloneSeamStage::afterClone}));
}

TEST_F(CloningVolume, AcrossVolumesAnswersUnsupportedAndLeavesNothing) {
    ScratchFolder elsewhere;
    writeFile(elsewhere / "source", "data");
    EXPECT_EQ(fs.cloneContents(local(elsewhere / "source"), local(volume() / "clone")), CloneOutcome::unsupported);
    EXPECT_FALSE(entryExists(volume() / "clone"));
}

TEST_F(CloningVolume, ConfirmationRefusesAnEntryThatIsNotTheCloneMadeHere) {
    writeFile(volume() / "source", "data");
    const auto target = volume() / "clone";
    fs.cloneSeam = [&](CloneSeamStage s, const FSPath&, const FSPath&) {
        if (s != CloneSeamStage::afterClone) return;
        ::unlink(target.c_str());
        writeFile(target, "someone else's");
    };
    EXPECT_EQ(FAILURE_OF(fs.cloneContents(local(volume() / "source"), local(target))),
              AnyError(WriteError::posix(EEXIST, local(target))));
    EXPECT_EQ(readFile(target), "someone else's");

    ::unlink(target.c_str());
    fs.cloneSeam = nullptr;
    fs.observedClone = [](struct statx& record) { record.stx_ino += 1; };
    EXPECT_EQ(FAILURE_OF(fs.cloneContents(local(volume() / "source"), local(target))),
              AnyError(WriteError::posix(EEXIST, local(target))));
}

TEST_F(CloningVolume, ASourceThatGrowsWhileClonedFailsNamingTheSource) {
    writeFile(volume() / "source", "data");
    fs.cloneSeam = [&](CloneSeamStage s, const FSPath&, const FSPath&) {
        if (s == CloneSeamStage::beforeClone) writeFile(volume() / "source", "more data");
    };
    EXPECT_EQ(FAILURE_OF(fs.cloneContents(local(volume() / "source"), local(volume() / "clone"))),
              AnyError(WriteError::posix(EAGAIN, local(volume() / "source"))));
}

TEST_F(CloningVolume, AnUnprivilegedCloneKeepsItsOwnerAndNoSetUserIdBit) {
    writeFile(volume() / "source", "program");
    ASSERT_EQ(::chmod((volume() / "source").c_str(), 04755), 0);
    ::chmod(volume().path().c_str(), 0755);
    ::mkdir((volume() / "drop").c_str(), 0700);
    ASSERT_EQ(::chown((volume() / "drop").c_str(), writetests::nobodyUser, writetests::nobodyGroup), 0);
    int outcome = writetests::runAsUser(writetests::nobodyUser, writetests::nobodyGroup, [&]() -> int {
        LocalFS unprivileged(nullptr);
        auto result = unprivileged.cloneContents(local(volume() / "source"), local(volume() / "drop" / "clone"));
        if (!result || *result != CloneOutcome::cloned) return 1;
        struct stat st {};
        ::lstat((volume() / "drop" / "clone").c_str(), &st);
        if (st.st_uid != writetests::nobodyUser) return 2;
        if ((st.st_mode & 07777) != 0755) return 3;
        return 0;
    });
    EXPECT_EQ(outcome, 0) << "failing check";
}

}  // namespace
}  // namespace zorvik::localfs
