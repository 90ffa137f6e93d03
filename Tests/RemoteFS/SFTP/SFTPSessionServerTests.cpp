// The session against a real sftp-server child over pipes.

#include "RemoteFS/SFTP/SFTPSession.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "RemoteFS/SFTP/SFTPExtension.h"
#include "RemoteFS/SFTP/SFTPPacketType.h"
#include "RemoteFS/Support/ChildSFTPTransport.h"
#include "RemoteFS/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using filekitcore::ContinuousClock;
using test::ChildSFTPTransport;
using test::TempFolder;
constexpr auto lane = SFTPRequestPriority::interactive;

SFTPBytes bytesOf(std::string_view s) { return SFTPBytes(s.begin(), s.end()); }

const SFTPSessionError* sessionError(const filekitcore::AnyError& e) { return e.as<SFTPSessionError>(); }

class SFTPSessionServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(test::sftpServerPath, X_OK) != 0) GTEST_SKIP() << "sftp-server is not installed";
    }
    std::shared_ptr<SFTPSession> connect(std::vector<std::string> extra = {}) {
        auto session = SFTPSession::make(std::make_shared<ChildSFTPTransport>(std::move(extra)), ContinuousClock::shared());
        auto info = session->handshake(std::chrono::seconds(30));
        EXPECT_TRUE(info.has_value()) << (info ? "" : info.error().describe());
        return session;
    }
    TempFolder folder;
};

TEST_F(SFTPSessionServerTest, HandshakeLearnsVersionExtensionsAndLimits) {
    auto session = connect();
    auto info = session->serverInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, 3u);
    for (auto name : {SFTPExtension::posixRename, SFTPExtension::statvfs, SFTPExtension::fsync, SFTPExtension::limits,
                      SFTPExtension::expandPath})
        EXPECT_TRUE(SFTPExtension::isOffered(name, info->extensions)) << name;
    ASSERT_TRUE(info->limits);
    EXPECT_EQ(info->limits->maxReadLength, 261120u);
    session->shutdown();
    EXPECT_EQ(session->ended(), SFTPSessionEnd::closedByUs);
}

TEST_F(SFTPSessionServerTest, EveryOperationOnRealFiles) {
    auto session = connect();
    const std::string dir = folder / "dir";
    SFTPAttributes mode755;
    mode755.permissions = 0755;
    ASSERT_TRUE(session->mkdir(dir, mode755, lane));
    auto dirAttrs = session->stat(dir, lane);
    ASSERT_TRUE(dirAttrs);
    EXPECT_TRUE(S_ISDIR(*dirAttrs->permissions));

    // Create, write, flush, change and read back a file.
    const std::string file = dir + "/a.txt";
    SFTPAttributes mode600;
    mode600.permissions = 0600;
    auto handle = session->open(file, SFTPOpenFlags::write() | SFTPOpenFlags::create() | SFTPOpenFlags::exclusive(),
                                mode600, SFTPRequestPriority::job);
    ASSERT_TRUE(handle) << handle.error().describe();
    EXPECT_EQ(session->openHandleSlots(), 1);
    const auto payload = bytesOf("hello, server");
    ASSERT_TRUE(session->write(*handle, 0, payload, SFTPRequestPriority::job, std::nullopt));
    ASSERT_TRUE(session->fsync(*handle, SFTPRequestPriority::job));
    SFTPAttributes mode640;
    mode640.permissions = 0640;
    ASSERT_TRUE(session->fsetstat(*handle, mode640, SFTPRequestPriority::job));
    auto fattrs = session->fstat(*handle, SFTPRequestPriority::job);
    ASSERT_TRUE(fattrs);
    EXPECT_EQ(fattrs->size, payload.size());
    EXPECT_EQ(*fattrs->permissions & 07777, 0640u);
    ASSERT_TRUE(session->close(*handle, SFTPRequestPriority::job));
    EXPECT_EQ(session->openHandleSlots(), 0);

    // Read across the end of the file: the bytes there are, then nothing.
    auto reading = session->open(file, SFTPOpenFlags::read(), {}, lane);
    ASSERT_TRUE(reading);
    auto data = session->read(*reading, 7, 32768, lane, std::nullopt);
    ASSERT_TRUE(data);
    ASSERT_TRUE(*data);
    EXPECT_EQ(**data, bytesOf("server"));
    auto atEnd = session->read(*reading, payload.size(), 100, lane, std::nullopt);
    ASSERT_TRUE(atEnd);
    EXPECT_FALSE(*atEnd);
    ASSERT_TRUE(session->close(*reading, lane));

    // Links, listing (a name that is not UTF-8 included), paths.
    ASSERT_EQ(::symlink("a.txt", (dir + "/link").c_str()), 0);
    const std::string oddName("odd-\xff\xfe.bin", 10);
    std::ofstream(dir + "/" + oddName) << "x";
    auto target = session->readlink(dir + "/link", lane);
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, bytesOf("a.txt"));
    auto linkAttrs = session->lstat(dir + "/link", lane);
    ASSERT_TRUE(linkAttrs);
    EXPECT_TRUE(S_ISLNK(*linkAttrs->permissions));
    auto listing = session->openDirectory(dir, lane);
    ASSERT_TRUE(listing);
    std::set<SFTPBytes> names;
    for (;;) {
        auto batch = session->readDirectory(*listing, lane);
        ASSERT_TRUE(batch) << batch.error().describe();
        if (!*batch) break;
        for (auto& entry : **batch) names.insert(entry.filename);
    }
    ASSERT_TRUE(session->close(*listing, lane));
    EXPECT_TRUE(names.contains(bytesOf(oddName)));
    EXPECT_TRUE(names.contains(bytesOf("a.txt")));
    EXPECT_TRUE(names.contains(bytesOf("link")));
    auto real = session->realpath(dir + "/link", lane);
    ASSERT_TRUE(real);
    EXPECT_EQ(*real, std::filesystem::canonical(dir).string() + "/a.txt");
    auto home = session->expandPath("~", lane);
    ASSERT_TRUE(home) << home.error().describe();
    EXPECT_EQ(home->front(), '/');
    auto vfs = session->statvfs(dir, lane);
    ASSERT_TRUE(vfs);
    EXPECT_GT(vfs->blockSize, 0u);

    // Renames, removal, typed failures.
    ASSERT_TRUE(session->rename(file, dir + "/b.txt", lane));
    auto clash = session->rename(dir + "/b.txt", dir + "/" + oddName, lane);
    ASSERT_FALSE(clash);
    EXPECT_EQ(sessionError(clash.error())->kind, SFTPSessionError::Kind::status);
    ASSERT_TRUE(session->posixRename(dir + "/b.txt", dir + "/" + oddName, lane));
    auto gone = session->stat(dir + "/b.txt", lane);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().errnoValue(), ENOENT);
    ASSERT_TRUE(session->remove(dir + "/" + oddName, lane));
    ASSERT_TRUE(session->remove(dir + "/link", lane));
    ASSERT_TRUE(session->rmdir(dir, lane));
    EXPECT_FALSE(std::filesystem::exists(dir));
    EXPECT_FALSE(session->isEnded());
}

TEST_F(SFTPSessionServerTest, DeniedRequestReturnsItsStatus) {
    std::ofstream(folder / "keep") << "x";
    auto session = connect({"-P", "remove"});
    auto denied = session->remove(folder / "keep", lane);
    ASSERT_FALSE(denied);
    const auto* error = sessionError(denied.error());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, SFTPSessionError::Kind::status);
    EXPECT_EQ(error->code, SFTPStatusCode::permissionDenied);
    EXPECT_EQ(denied.error().errnoValue(), EACCES);
    EXPECT_TRUE(std::filesystem::exists(folder / "keep"));
    EXPECT_FALSE(session->isEnded());
}

TEST_F(SFTPSessionServerTest, ServerExitEndsTheSessionAndFailsLaterRequests) {
    auto transport = std::make_shared<ChildSFTPTransport>();
    auto session = SFTPSession::make(transport, ContinuousClock::shared());
    ASSERT_TRUE(session->handshake(std::chrono::seconds(30)));
    transport->shutdown(filekitcore::ClockDuration::zero());
    EXPECT_EQ(session->ended(), SFTPSessionEnd::transportEnded);
    auto late = session->lstat(folder.path(), lane);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().errnoValue(), ENOTCONN);
}

}  // namespace
}  // namespace zorvik::remotefs
