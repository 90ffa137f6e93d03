// The password-prompt relay: its request frame, and the real program against a socket server of
// the test that plays the application's side.

#include "ZvikAskpass/HelperWire.h"
#include "Support/BuildPaths.h"

#include "RemoteFS/Askpass/AskpassWireCodec.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

namespace zorvik::zvikaskpass {
namespace ZORVIK_UNITY_ID {

const std::string token(64, 'a');

std::span<const std::uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(HelperWireTest, JsonStringsEscapeOnlyQuoteBackslashAndControlBytes) {
    EXPECT_EQ(jsonString("a\"b\\c\nd\te/\x7f\xc3\xa4"), "\"a\\\"b\\\\c\\u000ad\\u0009e/\x7f\xc3\xa4\"");
    // The application's decoder reads back the same text.
    const std::string prompt = "quote \" backslash \\ line\nfeed \x01";
    const auto frame = requestFrame(token, prompt, "");
    ASSERT_TRUE(frame);
    const auto request = remotefs::AskpassWireCodec::decodeRequest(bytesOf(*frame).subspan(4));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->prompt, prompt);
    EXPECT_EQ(request->promptKind, "");
}

TEST(HelperWireTest, FrameLimits) {
    const auto frame = requestFrame(token, "Password: ", "");
    ASSERT_TRUE(frame);
    const std::string body = "{\"v\":1,\"token\":\"" + token + "\",\"prompt\":\"Password: \",\"promptKind\":\"\"}";
    EXPECT_EQ(frame->substr(4), body);
    EXPECT_EQ(frame->substr(0, 4), std::string({0, 0, 0, static_cast<char>(body.size())}));
    EXPECT_EQ(body.find("\"" + token), 15u);  // the fixed opening is 15 bytes

    EXPECT_TRUE(requestFrame(token, std::string(8192, 'p'), ""));
    EXPECT_FALSE(requestFrame(token, std::string(8193, 'p'), ""));
    EXPECT_FALSE(requestFrame(token, std::string(4000, '\x01'), ""));  // fits as text, not escaped
}

TEST(HelperWireTest, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(validUTF8("a\xff" "b\xc3\xa4\xed\xa0\x80"), "a\xEF\xBF\xBD" "b\xc3\xa4\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// A socket server of one connection, in a temp folder, answering with `reply` bytes.
class RelayRun {
public:
    struct Result {
        int status = -1;          // exit status, or -1 when a signal ended the relay
        std::string output;
        std::string request;      // the body the relay sent
        bool connected = false;
    };

    static Result run(std::string prompt, std::string reply, std::map<std::string, std::string> extraEnvironment = {},
                      bool closeOutput = false, std::string socketPath = {}) {
        remotefs::test::TempFolder folder;
        if (socketPath.empty()) socketPath = folder / "s";
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketPath.data(), std::min(socketPath.size(), sizeof address.sun_path - 1));
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 4);

        Result result;
        std::thread server([&] {
            pollAccept(listener, result, reply);
        });

        int out[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::map<std::string, std::string> environment{{"ZVIK_ASKPASS_SOCKET", socketPath}, {"ZVIK_ASKPASS_TOKEN", token}};
        for (auto& [k, v] : extraEnvironment) environment[k] = v;
        std::vector<std::string> envStrings;
        for (auto& [k, v] : environment) envStrings.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = ZVIK_ASKPASS_PROGRAM;
        char* argv[] = {program.data(), prompt.data(), nullptr};
        if (closeOutput) ::close(out[0]);
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (!closeOutput) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(n));
            ::close(out[0]);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ::shutdown(listener, SHUT_RDWR);
        server.join();
        ::close(listener);
        return result;
    }

private:
    // Accepts one connection (none when the relay never connects), reads the request and replies.
    static void pollAccept(int listener, Result& result, const std::string& reply) {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        result.connected = true;
        unsigned char header[4];
        if (::recv(connection, header, 4, MSG_WAITALL) == 4) {
            const std::size_t length = (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) |
                                       (std::size_t{header[2]} << 8) | header[3];
            result.request.resize(length);
            ::recv(connection, result.request.data(), length, MSG_WAITALL);
        }
        ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(connection);
    }
};

std::string answerFrame(std::string_view answer) {
    const auto n = static_cast<std::uint32_t>(answer.size() + 1);
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n), 1} + std::string(answer);
}

TEST(ZvikAskpassProgramTest, AnswersArePrintedWithALineFeed) {
    auto r = RelayRun::run("Password: ", answerFrame("s3cret"), {{"SSH_ASKPASS_PROMPT", "confirm"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "s3cret\n");
    const auto request = remotefs::AskpassWireCodec::decodeRequest(bytesOf(r.request));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->token, token);
    EXPECT_EQ(request->prompt, "Password: ");
    EXPECT_EQ(request->promptKind, "confirm");

    r = RelayRun::run("Password: ", answerFrame(""));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "\n");
}

TEST(ZvikAskpassProgramTest, EverythingButAnAnswerEndsWithStatusOneAndNoOutput) {
    const struct {
        const char* name;
        std::string reply;
    } cases[] = {
        {"cancel", std::string({0, 0, 0, 1, 2})},
        {"closed without reply", ""},
        {"short header", std::string({0, 0, 0})},
        {"length 0", std::string({0, 0, 0, 0, 1})},
        {"length 16385", std::string({0, 0, 0x40, 0x01, 1}) + std::string(100, 'x')},
        {"cut answer", std::string({0, 0, 0, 9, 1}) + "abc"},
    };
    for (const auto& c : cases) {
        const auto r = RelayRun::run("Password: ", c.reply);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.output, "") << c.name;
    }
}

TEST(ZvikAskpassProgramTest, ClosedOutputEndsWithStatusOneNotASignal) {
    const auto r = RelayRun::run("Password: ", answerFrame("s3cret"), {}, true);
    EXPECT_EQ(r.status, 1);
}

TEST(ZvikAskpassProgramTest, LimitsAreCheckedBeforeConnecting) {
    auto r = RelayRun::run(std::string(8193, 'p'), answerFrame("x"));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.connected);
    r = RelayRun::run(std::string(8192, 'p'), answerFrame("x"));
    EXPECT_EQ(r.status, 0);

    // Socket paths of 103 bytes are used, 104 refused.
    remotefs::test::TempFolder folder;
    for (const std::size_t length : {std::size_t{103}, std::size_t{104}}) {
        const std::string path = folder.path() + "/" + std::string(length - folder.path().size() - 1, 's');
        ASSERT_EQ(path.size(), length);
        r = RelayRun::run("Password: ", answerFrame("x"), {}, false, path);
        EXPECT_EQ(r.status, length == 103 ? 0 : 1) << length;
        ::unlink(path.c_str());
    }
}

// A listening socket of the test in a folder others may reach; it never accepts by itself.
struct Listener {
    explicit Listener(int backlog = 4) {
        ::chmod(folder.path().c_str(), 0755);
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::chmod(path.c_str(), 0666);
        EXPECT_EQ(::listen(fd, backlog), 0);
    }
    ~Listener() { ::close(fd); }
    // A connection of the test's own, which takes a place in the queue.
    int connectOwn() const {
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        return client;
    }

    remotefs::test::TempFolder folder;
    std::string path = folder / "s";
    sockaddr_un address = [this] {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path.data(), path.size());
        return a;
    }();
    int fd = -1;
};

// The relay as a child (behind `prefix`, a program that starts it) with the deadline it is
// given; its output is read to the end and its exit awaited for at most 30 s of real time, after
// which it is killed.
struct RelayExit {
    bool ended = false;
    int status = -1;  // -1: ended by a signal
    std::string output;
};
RelayExit runRelay(const std::string& socketPath, const std::string& deadlineMilliseconds,
                   std::vector<std::string> prefix = {}) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> environment{"ZVIK_ASKPASS_SOCKET=" + socketPath, "ZVIK_ASKPASS_TOKEN=" + token,
                                         "ZVIK_ASKPASS_DEADLINE_MS=" + deadlineMilliseconds};
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = std::move(prefix);
    arguments.emplace_back(ZVIK_ASKPASS_PROGRAM);
    arguments.emplace_back("Password: ");
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    RelayExit result;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        pollfd watch{out[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&watch, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            result.ended = true;
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (!result.ended) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(ZvikAskpassProgramTest, AnApplicationThatNeverAnswersIsLeftAtTheDeadline) {
    EXPECT_EQ(std::chrono::milliseconds(defaultDeadlineMilliseconds), remotefs::RemoteFSLimits::promptTimeout);
    // Queued but never accepted: the request is sent, no reply ever comes.
    {
        Listener listener;
        const auto relay = runRelay(listener.path, "100");
        EXPECT_TRUE(relay.ended);
        EXPECT_EQ(relay.status, 1);
        EXPECT_EQ(relay.output, "");
    }
    // A full queue: connecting itself waits.
    {
        Listener listener(0);
        const int own = listener.connectOwn();
        const auto relay = runRelay(listener.path, "100");
        EXPECT_TRUE(relay.ended);
        EXPECT_EQ(relay.status, 1);
        ::close(own);
    }
}

TEST(ZvikAskpassProgramTest, TheTokenGoesOnlyToAListenerOfTheSameUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the relay as another user (nobody), which needs root";
    Listener listener;
    std::string received;
    bool accepted = false;
    std::thread server([&] {
        pollfd incoming{listener.fd, POLLIN, 0};
        if (::poll(&incoming, 1, 30000) != 1) return;
        const int connection = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        accepted = true;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(connection, buffer, sizeof buffer, 0)) > 0) received.append(buffer, static_cast<std::size_t>(n));
        ::close(connection);
    });
    // The listener is root's, the relay runs as nobody.
    const auto relay =
        runRelay(listener.path, "30000", {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    server.join();
    EXPECT_TRUE(relay.ended);
    EXPECT_EQ(relay.status, 1);
    EXPECT_EQ(relay.output, "");
    EXPECT_TRUE(accepted);
    EXPECT_EQ(received, "") << "the request, token included, went to another user's listener";
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::zvikaskpass
