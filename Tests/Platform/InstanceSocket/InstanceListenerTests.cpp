#include "Platform/InstanceSocket/InstanceClient.h"
#include "Platform/InstanceSocket/InstanceElection.h"
#include "Platform/InstanceSocket/InstanceFrame.h"
#include "Platform/InstanceSocket/InstanceListener.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

using namespace zorvik::platform;

namespace ZORVIK_UNITY_ID {

struct Received {
    std::mutex mutex;
    std::vector<std::vector<std::string>> requests;
    InstanceListener::Handler handler() {
        return [this](std::vector<std::string> urls) {
            std::lock_guard lock(mutex);
            requests.push_back(std::move(urls));
            return true;
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return requests.size();
    }
};

// Connects, writes raw bytes (then ends its writing unless told not to) and reads the one-byte reply (-1 when there is none).
int sendRaw(const std::filesystem::path& socket, const std::string& bytes, bool closesWriting = true) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    int result = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        [[maybe_unused]] const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (closesWriting) ::shutdown(fd, SHUT_WR);
        unsigned char byte = 0;
        if (::recv(fd, &byte, 1, 0) == 1) result = byte;
    }
    ::close(fd);
    return result;
}

std::string header(std::uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 8) & 0xFF),
            static_cast<char>(n & 0xFF)};
}

TEST(InstanceElectionTest, OneHolderAtATimeAndTheLockDiesWithItsProcess) {
    zorvik::platform::testing::TempFolder folder;
    EXPECT_FALSE(InstanceElection::isHeld(folder.path()));

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto won = InstanceElection::elect(folder.path());
        const char byte = won ? '1' : '0';
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &byte, 1);
        for (;;) ::pause();
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(byte, '1');

    EXPECT_TRUE(InstanceElection::isHeld(folder.path()));
    auto lost = InstanceElection::elect(folder.path());
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error(), EWOULDBLOCK);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(InstanceElection::isHeld(folder.path()));
    auto next = InstanceElection::elect(folder.path());
    ASSERT_TRUE(next);
    EXPECT_TRUE(InstanceElection::isHeld(folder.path()));
}

TEST(InstanceElectionTest, TheFolderMustBePrivate) {
    zorvik::platform::testing::TempFolder runtime;
    const auto env = [&](std::string_view name) -> std::optional<std::string> {
        if (name == "XDG_RUNTIME_DIR") return runtime.path().string();
        return std::nullopt;
    };
    auto made = instanceFolder(env);
    ASSERT_TRUE(made);
    struct stat info {};
    ASSERT_EQ(::stat(made->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    ::chmod(made->c_str(), 0755);
    EXPECT_EQ(instanceFolder(env), std::unexpected(EACCES));
    std::filesystem::remove(*made);
    std::filesystem::create_directory_symlink("/tmp", *made);
    EXPECT_EQ(instanceFolder(env), std::unexpected(EACCES));
}

TEST(InstanceListenerTest, AcceptsRequestsAndRefusesBadFrames) {
    zorvik::platform::testing::TempFolder folder;
    const auto socket = folder.path() / "instance.sock";
    Received received;
    ::close(::open(socket.c_str(), O_CREAT | O_WRONLY, 0600));
    {
        auto refused = InstanceListener::start(socket, received.handler());
        ASSERT_FALSE(refused) << "a file is never removed";
        EXPECT_EQ(refused.error(), EEXIST);
    }
    std::filesystem::remove(socket);
    {
        // A name left by a holder that died is replaced.
        const int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(dead);
    }

    auto listener = InstanceListener::start(socket, received.handler());
    ASSERT_TRUE(listener) << listener.error();

    const std::vector<std::string> urls{fileURL("/a b/\xff", true), "zorvik://open?path=/x"};
    EXPECT_TRUE(sendInstanceRequest(socket, *encodeInstanceRequest(urls)));
    EXPECT_TRUE(sendInstanceRequest(socket, *encodeInstanceRequest({})));

    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> refused{
        {"oversized", header(maxInstanceRequestBytes + 1)},
        {"bad JSON", header(5) + "{\"v\":"},
        {"other version", header(20) + R"({"v":2,"urls":[]}   )"},
        {"urls not strings", header(16) + R"({"v":1,"urls":[1]})"},
        {"short frame", header(40) + R"({"v":1})"},
    };
    for (const auto& c : refused) EXPECT_EQ(sendRaw(socket, c.bytes), instanceReplyRefused) << c.what;

    ASSERT_EQ(received.count(), 2u);
    EXPECT_EQ(received.requests[0], urls);
    EXPECT_TRUE(received.requests[1].empty());

    listener->reset();
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_EQ(sendInstanceRequest(socket, *encodeInstanceRequest({})), std::unexpected(ENOENT));
}

TEST(InstanceListenerTest, ARequestOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
    zorvik::platform::testing::TempFolder folder;
    ::chmod(folder.path().c_str(), 0777);
    const auto socket = folder.path() / "instance.sock";
    Received received;
    auto listener = InstanceListener::start(socket, received.handler());
    ASSERT_TRUE(listener);
    ::chmod(socket.c_str(), 0777);

    const std::string frame = *encodeInstanceRequest({"file:///tmp/"});
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(3);
        ::_exit(sendRaw(socket, frame) == instanceReplyRefused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(received.count(), 0u);
}

TEST(InstanceListenerTest, ASilentPeerIsCutOffAtTheReadDeadline) {
    zorvik::platform::testing::TempFolder folder;
    const auto socket = folder.path() / "instance.sock";
    Received received;
    InstanceListener::Options options;
    options.readDeadline = std::chrono::milliseconds(50);
    auto listener = InstanceListener::start(socket, received.handler(), options);
    ASSERT_TRUE(listener);
    // Half a header and then nothing: the reply comes once the deadline has passed.
    EXPECT_EQ(sendRaw(socket, std::string(2, '\0'), false), instanceReplyRefused);
    EXPECT_TRUE(sendInstanceRequest(socket, *encodeInstanceRequest({"file:///"})));
    EXPECT_EQ(received.count(), 1u);
}

}  // namespace ZORVIK_UNITY_ID
