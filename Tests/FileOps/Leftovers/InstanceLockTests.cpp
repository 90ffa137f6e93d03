#include "FileOps/Leftovers/InstanceLock.h"

#include "FileOps/Leftovers/LockHolderProcess.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using filekitcore::Uuid;
namespace fs = std::filesystem;

class InstanceLockTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    fs::path root = temp.path() / "Zorvik" / "Instances";

    fs::path lockFile(const Uuid& id) const { return root / InstanceLock::fileName(id); }
};

TEST_F(InstanceLockTest, AcquireCreatesTheFolderAndAnEmptyPrivateFile) {
    const Uuid id = Uuid::random();
    auto lock = InstanceLock::acquire(root, id);
    ASSERT_TRUE(lock) << lock.error().describe();
    EXPECT_EQ(lock->id(), id);
    EXPECT_EQ(lockFile(id).filename().string(), id.upperText() + ".lock");
    struct stat st {};
    ASSERT_EQ(::stat(lockFile(id).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_TRUE(::fcntl(lock->descriptor(), F_GETFD) & FD_CLOEXEC);
}

TEST_F(InstanceLockTest, HeldLocksAreLiveAndStaleOnesAreRemoved) {
    const Uuid held = Uuid::random();
    const Uuid stale = Uuid::random();
    auto lock = InstanceLock::acquire(root, held);
    ASSERT_TRUE(lock);
    {
        auto released = InstanceLock::acquire(root, stale);
        ASSERT_TRUE(released);
        auto copy = *released;  // copies share the descriptor: the lock goes with the last one
        released = std::unexpected(filekitcore::WriteError::posix(EIO, {}));
        EXPECT_EQ(InstanceLock::liveOwners(root)->count(stale), 1u);
    }
    std::ofstream(root / "notes.lock") << "x";   // no UUID: ignored and kept
    std::ofstream(root / "readme.txt") << "x";  // no ".lock": ignored and kept

    const auto live = InstanceLock::liveOwners(root);
    ASSERT_TRUE(live);
    EXPECT_EQ(*live, (std::unordered_set<Uuid>{held}));  // the caller's own lock counts as live
    EXPECT_FALSE(fs::exists(lockFile(stale)));
    EXPECT_TRUE(fs::exists(lockFile(held)));
    EXPECT_TRUE(fs::exists(root / "notes.lock"));
    EXPECT_TRUE(fs::exists(root / "readme.txt"));
}

TEST_F(InstanceLockTest, AMissingFolderHasNoOwners) {
    EXPECT_FALSE(InstanceLock::liveOwners(root));
}

TEST_F(InstanceLockTest, ALinkOrAFifoUnderALockNameCountsAsLiveAndStays) {
    fs::create_directories(root);
    const Uuid linked = Uuid::random();
    const Uuid fifo = Uuid::random();
    fs::create_symlink(temp.path() / "elsewhere", lockFile(linked));
    ASSERT_EQ(::mkfifo(lockFile(fifo).c_str(), 0600), 0);

    const auto live = InstanceLock::liveOwners(root);
    ASSERT_TRUE(live);
    EXPECT_EQ(*live, (std::unordered_set<Uuid>{linked, fifo}));
    EXPECT_TRUE(fs::is_symlink(lockFile(linked)));
    EXPECT_TRUE(fs::exists(lockFile(fifo)));

    // A link is never followed to take a lock.
    const auto taken = InstanceLock::acquire(root, linked);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().code, ELOOP);
    EXPECT_FALSE(fs::exists(temp.path() / "elsewhere"));
}

TEST_F(InstanceLockTest, ASecondAcquireOfOneIdFailsAtOnce) {
    const Uuid id = Uuid::random();
    auto first = InstanceLock::acquire(root, id);
    ASSERT_TRUE(first);
    int opens = 0;
    const auto second = InstanceLock::acquire(root, id, [&] { ++opens; });
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, EWOULDBLOCK);
    EXPECT_EQ(opens, 1);  // not retried
}

TEST_F(InstanceLockTest, AFileReplacedAfterTheOpenIsTakenAgain) {
    const Uuid id = Uuid::random();
    int opens = 0;
    // The first opened file is removed before it is locked, as a stale-lock reader would.
    auto lock = InstanceLock::acquire(root, id, [&] {
        if (++opens == 1) fs::remove(lockFile(id));
    });
    ASSERT_TRUE(lock);
    EXPECT_EQ(opens, 2);
    EXPECT_TRUE(fs::exists(lockFile(id)));
    EXPECT_EQ(InstanceLock::liveOwners(root)->count(id), 1u);

    // Replaced on every try: gives up after eight.
    const Uuid restless = Uuid::random();
    opens = 0;
    const auto never = InstanceLock::acquire(root, restless, [&] {
        ++opens;
        fs::remove(lockFile(restless));
    });
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error().code, EAGAIN);
    EXPECT_EQ(opens, 8);
}

TEST_F(InstanceLockTest, AFolderThatCannotBeMadeFailsWithItsError) {
    std::ofstream(temp.path() / "file") << "x";
    const auto lock = InstanceLock::acquire(temp.path() / "file" / "Instances", Uuid::random());
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().code, ENOTDIR);
}

TEST_F(InstanceLockTest, AnotherProcessHoldsItsLockUntilItIsKilled) {
    const Uuid other = Uuid::random();
    testing::LockHolderProcess holder(root, other);
    ASSERT_TRUE(holder.waitUntilLocked()) << "the lock holder did not report its lock";

    EXPECT_EQ(InstanceLock::liveOwners(root)->count(other), 1u);
    EXPECT_FALSE(InstanceLock::acquire(root, other));

    holder.kill();
    const auto live = InstanceLock::liveOwners(root);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->count(other), 0u);
    EXPECT_FALSE(fs::exists(lockFile(other)));
}

}  // namespace
}  // namespace zorvik::fileops
