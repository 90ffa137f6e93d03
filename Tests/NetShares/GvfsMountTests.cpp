#include "FileKitCore/Concurrency/MainQueue.h"
#include "FreedMemoryScan.h"
#include "NetShares/GioMountTable.h"
#include "NetShares/GioShareMounter.h"
#include "NetShares/MountEvents.h"
#include "NetShares/SystemUnmounter.h"
#include "Support/PrivateGvfs.h"
#include "Support/SmbdServer.h"
#include "VolumeTopology/VolumeUsers.h"

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <thread>

extern char** environ;

namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using zorvik::filekitcore::ManualMainQueue;
using zorvik::filekitcore::SecretBytes;
using zorvik::netshares::GioMountTable;
using zorvik::netshares::GioShareMounter;
using zorvik::netshares::MountedShare;
using zorvik::netshares::MountEvents;
using zorvik::netshares::NetShareError;
using zorvik::netshares::SMBMountRequest;
using zorvik::netshares::SystemGioMountClient;
using zorvik::netshares::SystemUnmounter;
using zorvik::testsupport::PrivateGvfs;
using zorvik::testsupport::SmbdServer;
using zorvik::volumetopology::ProcVolumeUsers;
using zorvik::volumetopology::UnmountOutcome;

std::shared_ptr<const SecretBytes> secretOf(std::string_view text) {
    return SecretBytes::copying(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A server that takes TCP connections and never says a word.
struct SilentServer {
    SilentServer() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 16);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd); }
    int fd = -1;
    int port = 0;
};

TEST(GvfsShares, MountListUseAndUnmount) {
    auto server = SmbdServer::start();
    if (!server) GTEST_SKIP() << server.error();
    std::ofstream((*server)->shareFolder() / "hello.txt") << "hello";
    auto gvfs = PrivateGvfs::start();
    if (!gvfs) GTEST_SKIP() << gvfs.error();

    auto table = std::make_shared<GioMountTable>((*gvfs)->fuseFolder(), "/proc/self/mountinfo");
    GioShareMounter mounter(std::make_shared<SystemGioMountClient>(), table);
    const int port = (*server)->port();
    const std::string user = SmbdServer::user;

    // A refused password ends the mount instead of asking again.
    EXPECT_EQ(mounter.mount({"127.0.0.1", SmbdServer::share, user, port, secretOf("wrong")}, {}),
              std::unexpected(NetShareError::authenticationFailed()));

    // The password reaches GIO without a copy that is released unwiped.
    zorvik::netshares::test::startFreedMemoryScan(SmbdServer::password);
    const auto share = mounter.mount({"127.0.0.1", SmbdServer::share, user, port, secretOf(SmbdServer::password)}, {});
    EXPECT_EQ(zorvik::netshares::test::stopFreedMemoryScan(), 0u);
    ASSERT_TRUE(share) << share.error();
    EXPECT_TRUE(share->mountPoint.starts_with((*gvfs)->fuseFolder() + "/smb-share:"));
    EXPECT_EQ(share->host, "127.0.0.1");
    EXPECT_EQ(share->user, user);
    EXPECT_EQ(MountedShare::parse(share->mntFrom)->host, "127.0.0.1");
    EXPECT_EQ(table->smbMounts(), std::vector<MountedShare>{*share});
    std::ifstream hello(share->mountPoint + "/hello.txt");
    std::string text;
    std::getline(hello, text);
    EXPECT_EQ(text, "hello");

    // A share mounted already (here by the mount before, as it may be by another program) is not
    // this request's mount: the caller finds it in the table instead of taking it for its own.
    EXPECT_EQ(mounter.mount({"127.0.0.1", SmbdServer::share, user, port, secretOf(SmbdServer::password)}, {}),
              std::unexpected(NetShareError::other(EEXIST)));
    EXPECT_EQ(table->smbMounts(), std::vector<MountedShare>{*share});

    // A process working inside is named.
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, share->mountPoint.c_str());
        char program[] = "/bin/sleep";
        char seconds[] = "1000";
        char* argv[] = {program, seconds, nullptr};
        pid_t child = 0;
        ASSERT_EQ(::posix_spawn(&child, program, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        std::vector<zorvik::volumetopology::VolumeUser> users;
        for (int i = 0; i < 2000 && users.empty(); ++i) {
            users = ProcVolumeUsers().users(share->mountPoint);
            if (users.empty()) ::usleep(1000);
        }
        EXPECT_EQ(users, (std::vector<zorvik::volumetopology::VolumeUser>{{child, "sleep"}}));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }

    // The unmount is seen by the volume monitor, on the main thread's GLib context. A listener
    // that reads the mount table as the removal arrives (as the panes' models do) no longer finds
    // the share there, also when gvfs's FUSE root drops the folder after the monitor told of it.
    ManualMainQueue queue;
    std::vector<std::string> removed;
    std::vector<MountedShare> listedAtRemoval{*share};
    MountEvents events(queue, [&](const std::string& point) {
        removed.push_back(point);
        listedAtRemoval = table->smbMounts();
    });
    events.watchVolumeMonitor();
    SystemUnmounter unmounter(10s, zorvik::filekitcore::ContinuousClock::shared(), (*gvfs)->fuseFolder());
    EXPECT_EQ(unmounter.unmount(share->mountPoint), UnmountOutcome::unmounted());
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (removed.empty() && std::chrono::steady_clock::now() < until) {
        g_main_context_iteration(nullptr, FALSE);
        queue.drain();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(removed, std::vector<std::string>{share->mountPoint});
    EXPECT_EQ(listedAtRemoval, std::vector<MountedShare>{});
    EXPECT_TRUE(table->smbMounts().empty());

    // A server that never answers: the mount ends when it is cancelled.
    SilentServer silent;
    std::stop_source stop;
    std::expected<MountedShare, NetShareError> hung = std::unexpected(NetShareError::other(0));
    std::thread mounting([&] { hung = mounter.mount({"127.0.0.1", "s", user, silent.port, secretOf("x")}, stop.get_token()); });
    // Cancelled once gvfs's backend has connected and waits for an answer.
    pollfd incoming{silent.fd, POLLIN, 0};
    EXPECT_EQ(::poll(&incoming, 1, 20000), 1);
    stop.request_stop();
    mounting.join();
    EXPECT_EQ(hung, std::unexpected(NetShareError::cancelled()));
    // GIO's bus connections end the process with SIGTERM when the private bus goes at the end of
    // the test; this test program has no other use for the signal.
    ::signal(SIGTERM, SIG_IGN);
}

}  // namespace ZORVIK_UNITY_ID
