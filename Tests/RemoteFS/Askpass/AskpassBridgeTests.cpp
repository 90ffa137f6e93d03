// The bridge with the real relay program: who may ask, the registration wait, admission, the
// relay going away, closing, and the leftovers of crashed runs.

#include "RemoteFS/Askpass/AskpassBridge.h"
#include "Support/BuildPaths.h"

#include "FileKitCore/Remote/SecretBytes.h"
#include "RemoteFS/Support/CategoryLog.h"
#include "RemoteFS/Support/Eventually.h"
#include "RemoteFS/Support/TempFolder.h"
#include "RemoteFS/Transport/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using filekitcore::SecretBytes;
using test::eventually;
using test::TempFolder;

const std::string relayProgram = ZVIK_ASKPASS_PROGRAM;

std::shared_ptr<const SecretBytes> secret(std::string_view text) {
    return SecretBytes::copying({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// What the handler was asked, and a way to hold it until told.
class Handler {
public:
    std::function<AskpassReply(const AskpassRequest&)> answer = [](const AskpassRequest&) {
        return AskpassReply::answer(secret("pw"), false);
    };
    bool holdUntilStopped = false;

    AskpassHandler function() {
        return [this](const AskpassRequest& request, std::stop_token stop) {
            {
                std::lock_guard guard(lock_);
                requests_.push_back(request);
            }
            changed_.notify_all();
            if (holdUntilStopped) {
                std::unique_lock guard(lock_);
                changed_.wait(guard, stop, [] { return false; });
                stopped_ = true;
                changed_.notify_all();
                return AskpassReply::cancel();
            }
            return answer(request);
        };
    }
    std::vector<AskpassRequest> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }
    bool waitForRequests(std::size_t n) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return requests_.size() >= n; });
    }
    bool waitForStop() {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return stopped_; });
    }

private:
    mutable std::mutex lock_;
    std::condition_variable_any changed_;
    std::vector<AskpassRequest> requests_;
    bool stopped_ = false;
};

// The relay asking questions one after the other under a shell that stands in for ssh: the
// shell leads its own process group and each relay is its child, as under ssh. Output: each
// answer and "status=N".
std::shared_ptr<ChildProcess> ask(const AskpassBridge& bridge, const std::string& token,
                                  const std::vector<std::string>& prompts, const std::string& kind = "") {
    std::map<std::string, std::string> environment{
        {"PATH", "/usr/bin:/bin"}, {"ZVIK_ASKPASS_SOCKET", bridge.socketPath()}, {"ZVIK_ASKPASS_TOKEN", token}};
    if (!kind.empty()) environment["SSH_ASKPASS_PROMPT"] = kind;
    std::vector<std::string> arguments{"-c", "for p in \"$@\"; do \"$0\" \"$p\"; echo \"status=$?\"; done", relayProgram};
    arguments.insert(arguments.end(), prompts.begin(), prompts.end());
    auto child = ChildProcess::start("/bin/sh", arguments, environment);
    EXPECT_TRUE(child);
    return child ? *child : nullptr;
}

std::string outputOf(ChildProcess& child) {
    std::string all;
    for (;;) {
        auto chunk = child.readOutput(4096);
        if (!chunk || !*chunk) break;
        all.append((*chunk)->begin(), (*chunk)->end());
    }
    child.waitForExit();
    return all;
}

class AskpassBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(relayProgram.c_str(), X_OK) != 0) GTEST_SKIP() << "zvik-askpass is not built";
    }
    std::unique_ptr<AskpassBridge> makeBridge(AskpassBridge::Options options = {}) {
        auto bridge = std::make_unique<AskpassBridge>(folder.path(), relayProgram, handler.function(), options);
        EXPECT_EQ(bridge->setupErrno(), std::nullopt);
        return bridge;
    }

    TempFolder folder;
    Handler handler;
    const std::string token = AskpassBridge::makeToken();
};

TEST_F(AskpassBridgeTest, PrivateFolderAndSocketGoneAfterClose) {
    auto bridge = makeBridge();
    struct stat info {};
    ASSERT_EQ(::stat(bridge->directoryPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(bridge->socketPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(bridge->socketPath(), bridge->directoryPath() + "/s");
    EXPECT_TRUE(bridge->directoryPath().starts_with(folder.path() + "/zvik-askpass."));
    bridge->close();
    EXPECT_NE(::access(bridge->socketPath().c_str(), F_OK), 0);
    EXPECT_NE(::access(bridge->directoryPath().c_str(), F_OK), 0);
    bridge->close();  // nothing more happens

    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(token, AskpassBridge::makeToken());
}

TEST_F(AskpassBridgeTest, LongFolderPathsMoveTheSocketToTmp) {
    const std::string deep = folder.path() + "/" + std::string(100, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    AskpassBridge bridge(deep, relayProgram, handler.function());
    ASSERT_EQ(bridge.setupErrno(), std::nullopt);
    EXPECT_TRUE(bridge.directoryPath().starts_with("/tmp/zvik-" + std::to_string(::getuid()) + "-"))
        << bridge.directoryPath();
    bridge.close();
    EXPECT_NE(::access(bridge.directoryPath().c_str(), F_OK), 0);
}

// A socket file "s" in `folder`; listening when `live`, else left behind by a process that is gone.
int socketIn(const std::string& folderPath, bool live) {
    ::mkdir(folderPath.c_str(), 0700);
    const std::string path = folderPath + "/s";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (live) {
        ::listen(fd, 1);
        return fd;
    }
    ::close(fd);
    return -1;
}

TEST_F(AskpassBridgeTest, LeftoversOfCrashedRunsAreSweptOthersStay) {
    socketIn(folder / "zvik-askpass.orphan1", false);
    socketIn(folder / "zorv-askpass.orphan2", false);
    const int live = socketIn(folder / "zvik-askpass.live", true);
    socketIn(folder / "zvik-askpass.two", false);
    std::ofstream(folder / "zvik-askpass.two/other") << "x";
    std::ofstream(folder / "zvik-askpass.file") << "x";
    socketIn(folder / "other-prefix", false);
    const bool root = ::geteuid() == 0;
    if (root) {
        socketIn(folder / "zvik-askpass.foreign", false);
        ASSERT_EQ(::chown((folder / "zvik-askpass.foreign").c_str(), 65534, 65534), 0);
    }

    auto bridge = makeBridge();
    EXPECT_NE(::access((folder / "zvik-askpass.orphan1").c_str(), F_OK), 0);
    EXPECT_NE(::access((folder / "zorv-askpass.orphan2").c_str(), F_OK), 0);
    for (const char* stays : {"zvik-askpass.live/s", "zvik-askpass.two/s", "zvik-askpass.file", "other-prefix/s"})
        EXPECT_EQ(::access((folder / stays).c_str(), F_OK), 0) << stays;
    if (root) {
        EXPECT_EQ(::access((folder / "zvik-askpass.foreign/s").c_str(), F_OK), 0);
    }
    ::close(live);
}

// Two programs starting at once in one folder: each one's sweep must leave the other's bridge,
// which is still being set up, alone.
TEST_F(AskpassBridgeTest, BridgesStartingAtOnceNeverSweepEachOther) {
    std::atomic<int> failures{0};
    const auto starts = [&] {
        for (int round = 0; round < 150; ++round) {
            AskpassBridge bridge(folder.path(), relayProgram, handler.function());
            if (bridge.setupErrno()) ++failures;
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back(starts);
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(AskpassBridgeTest, StrangerIsClosedWithoutAWord) {
    test::CategoryLog log("askpass");
    auto bridge = makeBridge();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, bridge->socketPath().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    char byte;
    EXPECT_EQ(::read(fd, &byte, 1), 0);  // closed by the bridge, nothing sent
    ::close(fd);
    EXPECT_TRUE(eventually([&] { return log.has("Askpass: Peer abgewiesen (uid oder Programm)"); }));
    EXPECT_TRUE(handler.requests().empty());
}

TEST_F(AskpassBridgeTest, AnswersAndRepeatedQuestions) {
    auto bridge = makeBridge();
    auto ssh = ask(*bridge, token, {"(root@127.0.0.1) Password: ", "(root@127.0.0.1) Password: ", "Are you sure?"},
                   "confirm");
    bridge->registerToken(token, ssh->processID(), false);
    EXPECT_EQ(outputOf(*ssh), "pw\nstatus=0\npw\nstatus=0\npw\nstatus=0\n");
    const auto requests = handler.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests) EXPECT_EQ(r.token, token);
    // The kind "confirm" decides the case; the same text asked twice is the same prompt.
    EXPECT_EQ(requests[0].prompt, (AskpassPrompt{AskpassPrompt::Confirm{"(root@127.0.0.1) Password: "}}));
    EXPECT_FALSE(requests[1].repeated);  // only passphrase and password questions repeat

    // The token goes with its ssh; the next ssh's relay waits until the token names it.
    bridge->unregister(token);
    auto second = ask(*bridge, token, {"(root@127.0.0.1) Password: ", "(root@127.0.0.1) Password: "});
    bridge->registerToken(token, second->processID(), false);
    EXPECT_EQ(outputOf(*second), "pw\nstatus=0\npw\nstatus=0\n");
    const auto later = handler.requests();
    ASSERT_EQ(later.size(), 5u);
    EXPECT_EQ(later[3].prompt, (AskpassPrompt{AskpassPrompt::Password{"root@127.0.0.1"}}));
    EXPECT_FALSE(later[3].repeated);
    EXPECT_TRUE(later[4].repeated);
}

TEST_F(AskpassBridgeTest, UnattendedAttemptForwardsOnlyItsFirstPasswordQuestion) {
    auto bridge = makeBridge();
    auto ssh = ask(*bridge, token,
                   {"The authenticity of host 'h' can't be established.\nAre you sure? ", "Password: ", "Password: "});
    bridge->registerToken(token, ssh->processID(), true);
    EXPECT_EQ(outputOf(*ssh), "status=1\npw\nstatus=0\nstatus=1\n");
    const auto requests = handler.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].unattended);
    EXPECT_EQ(requests[0].prompt, (AskpassPrompt{AskpassPrompt::Password{std::nullopt}}));
}

TEST_F(AskpassBridgeTest, RelayUnderAnotherSshIsReadThenRefused) {
    test::CategoryLog log("askpass");
    auto bridge = makeBridge();
    auto other = ChildProcess::start("/bin/sh", {"-c", "read x"}, {{"PATH", "/usr/bin:/bin"}});
    ASSERT_TRUE(other);
    bridge->registerToken(token, (*other)->processID(), false);
    auto relay = ask(*bridge, token, {"Password: "});
    EXPECT_EQ(outputOf(*relay), "status=1\n");
    EXPECT_TRUE(log.has("Askpass: Peer ausserhalb der Kette des ssh"));
    EXPECT_TRUE(handler.requests().empty());
    (*other)->closeInput();
}

TEST_F(AskpassBridgeTest, RegistrationIsAwaitedTwoSecondsOnTheClock) {
    filekitcore::ManualClock clock;
    auto bridge = makeBridge({std::chrono::milliseconds(5000), &clock});
    auto late = ask(*bridge, token, {"Password: "});
    ASSERT_TRUE(clock.waitForSleepers(1, std::chrono::seconds(20)));
    clock.advance(std::chrono::milliseconds(1500));
    ASSERT_TRUE(clock.waitForSleepers(1, std::chrono::seconds(20)));
    bridge->registerToken(token, late->processID(), false);
    clock.advance(std::chrono::milliseconds(20));
    EXPECT_EQ(outputOf(*late), "pw\nstatus=0\n");

    auto unknown = ask(*bridge, AskpassBridge::makeToken(), {"Password: "});
    ASSERT_TRUE(clock.waitForSleepers(1, std::chrono::seconds(20)));
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(outputOf(*unknown), "status=1\n");
    EXPECT_EQ(handler.requests().size(), 1u);
}

TEST_F(AskpassBridgeTest, RelayKilledWhileAskedStopsTheHandler) {
    handler.holdUntilStopped = true;
    auto bridge = makeBridge();
    auto relay = ask(*bridge, token, {"Password: "});
    bridge->registerToken(token, relay->processID(), false);
    ASSERT_TRUE(handler.waitForRequests(1));
    ::kill(-relay->processID(), SIGKILL);
    EXPECT_TRUE(handler.waitForStop());
    relay->waitForExit();
}

TEST_F(AskpassBridgeTest, CloseCancelsOpenQuestions) {
    handler.holdUntilStopped = true;
    auto bridge = makeBridge();
    auto relay = ask(*bridge, token, {"Password: "});
    bridge->registerToken(token, relay->processID(), false);
    ASSERT_TRUE(handler.waitForRequests(1));
    bridge->close();
    EXPECT_TRUE(handler.waitForStop());
    EXPECT_EQ(outputOf(*relay), "status=1\n");
    EXPECT_NE(::access(bridge->directoryPath().c_str(), F_OK), 0);
}

}  // namespace
}  // namespace zorvik::remotefs
