// The backend behind the routing file system, over ssh to a real sshd on 127.0.0.1.

#include "RemoteFS/Backend/RemoteFS.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/RoutingFileSystem.h"
#include "LocalFS/LocalFS.h"
#include "RemoteFS/Backend/RemoteFSTestSupport.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPSession.h"
#include "RemoteFS/Support/Eventually.h"
#include "RemoteFS/Support/SSHServer.h"
#include "RemoteFS/Support/TempFolder.h"
#include "RemoteFS/Transport/SSHProcessTransport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using filekitcore::FSPath;

// The connection manager's part in these tests: one backend per connection.
class OneConnection final : public filekitcore::RemoteBackendRegistry {
public:
    explicit OneConnection(std::shared_ptr<RemoteFS> fs) : fs_(std::move(fs)) {}
    std::shared_ptr<filekitcore::FileSystem> remoteFileSystem(const filekitcore::SFTPConnectionID& id) override {
        return id == fs_->connectionID() ? fs_ : nullptr;
    }

private:
    std::shared_ptr<RemoteFS> fs_;
};

// The backend over ssh to the test sshd, behind a routing file system that serves `local`.
class RemoteFSRoutingTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = test::SSHServer::start();
        if (!started) GTEST_SKIP() << started.error();
        server = std::move(*started);
        server->trustHostKey();
        const AskpassEnvironment noAskpass{"/bin/false", "/nonexistent/askpass.sock", std::string(64, '0')};
        auto transport = std::make_shared<SSHProcessTransport>(server->invocation(), noAskpass,
                                                               SSHInvocation::Environment{{"PATH", "/usr/bin:/bin"}});
        session = SFTPSession::make(transport, clock);
        ASSERT_TRUE(session->handshake(30s));
        fs = RemoteFS::make({}, session, clock, PollDriver::manual);
    }
    void TearDown() override {
        routing.reset();
        fs.reset();
        if (!session) return;
        session->shutdown();
        EXPECT_TRUE(test::eventually([&] { return session.use_count() == 1; }));
    }

    void route(std::shared_ptr<filekitcore::FileSystem> local) {
        routing = std::make_unique<filekitcore::RoutingFileSystem>(std::move(local), std::make_shared<OneConnection>(fs));
    }
    FSPath at(const std::string& posix) const { return FSPath(filekitcore::FSEndpoint::sftp(fs->connectionID()), posix); }

    test::TempFolder folder;
    filekitcore::ManualClock clock;
    std::unique_ptr<test::SSHServer> server;
    std::shared_ptr<SFTPSession> session;
    std::shared_ptr<RemoteFS> fs;
    std::unique_ptr<filekitcore::RoutingFileSystem> routing;
};

TEST_F(RemoteFSRoutingTest, ListsReadsAndWatchesAFolderOverSSH) {
    std::ofstream(folder / "hello.txt") << "hello over ssh";
    route(nullptr);

    const auto listed = test::drain(routing->list(at(folder.path())));
    ASSERT_FALSE(listed.failure) << listed.failure->describe();
    EXPECT_EQ(listed.names(), std::vector<std::string>{"hello.txt"});
    const auto read = test::drain(routing->readContents(at(folder / "hello.txt")));
    ASSERT_FALSE(read.failure);
    EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), "hello over ssh");

    test::EventCollector events(routing->watch(at(folder.path())));
    fs->pollTick();  // the first poll only takes the fingerprint
    std::ofstream(folder / "new.txt") << "made by another client";
    clock.advance(RemoteFSLimits::pollMinInterval);
    fs->pollTick();
    ASSERT_TRUE(events.waitFor(1));
    EXPECT_EQ(events.events().front(), filekitcore::FSChange::invalidated(at(folder.path())));
    EXPECT_EQ(test::drain(routing->list(at(folder.path()))).names().size(), 2u);

    const auto other = FSPath(filekitcore::FSEndpoint::sftp({}), "/");
    EXPECT_EQ(test::drain(routing->list(other)).errnoValue(), ENOTCONN);
}

TEST_F(RemoteFSRoutingTest, ALocalFileGoesToTheServerAndComesBackEqual) {
    std::string original(200000, '\0');
    for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i * 131 % 251);
    std::ofstream(folder / "source", std::ios::binary) << original;
    std::filesystem::create_directory(folder / "sub");

    route(std::make_shared<localfs::LocalFS>(nullptr));
    const auto remote = [&](const std::string& name) {
        return FSPath(filekitcore::FSEndpoint::sftp(fs->connectionID()), folder / name);
    };
    const auto local = [&](const std::string& name) { return FSPath(filekitcore::FSEndpoint::local(), folder / name); };

    ASSERT_TRUE(routing->makeDirectory(remote("up")));
    auto uploaded = routing->copyContents(local("source"), remote("up/.t"), nullptr);
    ASSERT_TRUE(uploaded) << uploaded.error().describe();
    ASSERT_TRUE(routing->commit(remote("up/.t"), remote("up/copy"), filekitcore::CommitMode::create));
    auto downloaded = routing->copyContents(remote("up/copy"), local(".back"), nullptr);
    ASSERT_TRUE(downloaded) << downloaded.error().describe();
    std::ifstream in(folder / ".back", std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == original);
    EXPECT_EQ(routing->adoptMetadata(remote("up/copy"), remote("sub")).error(),
              filekitcore::AnyError(filekitcore::WriteError::posix(EPERM, remote("sub"))));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
