// ssh's questions answered end to end: ssh against a real sshd, the real relay, the bridge and a
// handler of the test.

#include "RemoteFS/Askpass/AskpassBridge.h"
#include "Support/BuildPaths.h"

#include "FileKitCore/Remote/SecretBytes.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPSession.h"
#include "RemoteFS/Support/SSHServer.h"
#include "RemoteFS/Transport/SSHProcessTransport.h"

#include <gtest/gtest.h>

#include <mutex>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using filekitcore::ContinuousClock;
using filekitcore::SecretBytes;
using filekitcore::SSHConnectFailure;
using test::SSHServer;

const std::string relayProgram = ZVIK_ASKPASS_PROGRAM;

// Registers ssh's process with the bridge as soon as it runs, as the connection manager does.
class RegisteringTransport final : public SFTPTransport {
public:
    RegisteringTransport(std::shared_ptr<SFTPTransport> inner, AskpassBridge& bridge, std::string token)
        : inner_(std::move(inner)), bridge_(bridge), token_(std::move(token)) {}
    std::expected<filekitcore::Stream<std::vector<std::uint8_t>>, filekitcore::AnyError> start() override {
        auto stream = inner_->start();
        if (stream) bridge_.registerToken(token_, *inner_->processID(), false);
        return stream;
    }
    std::expected<void, SFTPSessionError> send(std::span<const std::uint8_t> bytes) override { return inner_->send(bytes); }
    TransportTermination shutdown(filekitcore::ClockDuration grace) override { return inner_->shutdown(grace); }
    std::optional<std::int32_t> processID() const override { return inner_->processID(); }

private:
    std::shared_ptr<SFTPTransport> inner_;
    AskpassBridge& bridge_;
    std::string token_;
};

class AskpassEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(relayProgram.c_str(), X_OK) != 0) GTEST_SKIP() << "zvik-askpass is not built";
        auto started = SSHServer::start();
        if (!started) GTEST_SKIP() << started.error();
        server = std::move(*started);
        server->trustHostKey();
        bridge = std::make_unique<AskpassBridge>(server->folder(), relayProgram,
                                                 [this](const AskpassRequest& r, std::stop_token) {
                                                     std::lock_guard guard(lock);
                                                     requests.push_back(r);
                                                     return answer(r);
                                                 });
        ASSERT_EQ(bridge->setupErrno(), std::nullopt);
    }
    void TearDown() override {
        if (bridge) bridge->close();
    }

    // A passphrase-protected key the server accepts.
    std::string passphraseKey() {
        const std::string key = server->folder() + "/pp_key";
        EXPECT_EQ(test::runToEnd(test::sshKeygenPath, {"-q", "-t", "ed25519", "-N", "right", "-C", "pp", "-f", key}), 0);
        test::writeWholeFile(server->folder() + "/authorized_keys",
                             test::readWholeFile(server->folder() + "/authorized_keys") + test::readWholeFile(key + ".pub"));
        return key;
    }

    // Connects and runs the handshake; the termination when it failed.
    std::optional<TransportTermination> connect(const SSHInvocation& invocation) {
        const std::string token = AskpassBridge::makeToken();
        auto ssh = std::make_shared<SSHProcessTransport>(
            invocation, AskpassEnvironment{relayProgram, bridge->socketPath(), token},
            SSHInvocation::Environment{{"PATH", "/usr/bin:/bin"}});
        auto session = SFTPSession::make(std::make_shared<RegisteringTransport>(ssh, *bridge, token),
                                         ContinuousClock::shared());
        auto info = session->handshake(std::chrono::seconds(60));
        session->shutdown();
        const auto end = ssh->shutdown(RemoteFSLimits::shutdownGrace);
        if (info) return std::nullopt;
        return end;
    }

    static AskpassReply text(std::string_view s) {
        return AskpassReply::answer(SecretBytes::copying({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}),
                                    false);
    }

    std::unique_ptr<SSHServer> server;
    std::unique_ptr<AskpassBridge> bridge;
    std::mutex lock;
    std::vector<AskpassRequest> requests;
    std::function<AskpassReply(const AskpassRequest&)> answer = [](const AskpassRequest&) { return AskpassReply::cancel(); };
};

TEST_F(AskpassEndToEndTest, PassphraseAskedAgainAfterAWrongAnswer) {
    const auto key = passphraseKey();
    answer = [](const AskpassRequest& r) { return text(r.repeated ? "right" : "wrong"); };
    const auto failure = connect(server->invocation({}, key));
    EXPECT_EQ(failure, std::nullopt) << (failure && failure->failure ? failure->failure->describe() : "");
    std::lock_guard guard(lock);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].prompt, (AskpassPrompt{AskpassPrompt::Passphrase{key}}));
    EXPECT_FALSE(requests[0].repeated);
    EXPECT_TRUE(requests[1].repeated);
}

TEST_F(AskpassEndToEndTest, CancelledPassphraseFailsTheLogin) {
    const auto key = passphraseKey();
    const auto end = connect(server->invocation({}, key));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->failure, SSHConnectFailure::authenticationFailed("publickey"));
}

TEST_F(AskpassEndToEndTest, UnknownHostKeyAskedAcceptedAndRemembered) {
    server->trustHostKey(false);
    answer = [](const AskpassRequest& r) { return r.prompt.as<AskpassPrompt::HostKeyNew>() ? text("yes") : AskpassReply::cancel(); };
    auto invocation = *SSHInvocation::make("127.0.0.1", SSHServer::currentUser(), server->port(), server->userKey(),
                                           std::nullopt, true, server->target(), server->isolation());
    const auto failure = connect(invocation);
    EXPECT_EQ(failure, std::nullopt) << (failure && failure->failure ? failure->failure->describe() : "");
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(requests.size(), 1u);
        const auto* asked = requests[0].prompt.as<AskpassPrompt::HostKeyNew>();
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->question.host, server->hostEntryName());
        EXPECT_EQ(asked->question.keyType, "ED25519");
        EXPECT_TRUE(asked->question.fingerprint.starts_with("SHA256:"));
    }
    EXPECT_NE(test::readWholeFile(server->knownHosts()).find(server->hostEntryName()), std::string::npos);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

// Password logins in both forms ssh asks for them; sshd runs with a private shadow file.
class AskpassPasswordTest : public ::testing::TestWithParam<bool> {};

TEST_P(AskpassPasswordTest, PasswordAnswered) {
    if (::access(relayProgram.c_str(), X_OK) != 0) GTEST_SKIP() << "zvik-askpass is not built";
    const bool pam = GetParam();
    std::vector<std::string> config = pam ? std::vector<std::string>{"UsePAM yes", "KbdInteractiveAuthentication yes",
                                                                     "PasswordAuthentication no"}
                                          : std::vector<std::string>{"UsePAM no", "PasswordAuthentication yes"};
    auto started = SSHServer::start({.sftpSubsystem = true, .extraConfig = config, .rootPassword = "t0p-secret"});
    if (!started) GTEST_SKIP() << started.error();
    auto& server = **started;
    server.trustHostKey();

    std::mutex lock;
    std::vector<AskpassRequest> requests;
    AskpassBridge bridge(server.folder(), relayProgram, [&](const AskpassRequest& r, std::stop_token) {
        std::lock_guard guard(lock);
        requests.push_back(r);
        const std::string_view answer = "t0p-secret";
        return AskpassReply::answer(
            SecretBytes::copying({reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()}), true);
    });
    ASSERT_EQ(bridge.setupErrno(), std::nullopt);
    const std::string token = AskpassBridge::makeToken();
    auto invocation = *SSHInvocation::make("127.0.0.1", "root", server.port(), std::nullopt, std::nullopt, false,
                                           server.target(), server.isolation({"PubkeyAuthentication=no"}));
    auto ssh = std::make_shared<SSHProcessTransport>(invocation, AskpassEnvironment{relayProgram, bridge.socketPath(), token},
                                                     SSHInvocation::Environment{{"PATH", "/usr/bin:/bin"}});
    auto session = SFTPSession::make(std::make_shared<RegisteringTransport>(ssh, bridge, token), ContinuousClock::shared());
    auto info = session->handshake(std::chrono::seconds(60));
    EXPECT_TRUE(info) << server.log();
    session->shutdown();
    bridge.close();
    std::lock_guard guard(lock);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].prompt, (AskpassPrompt{AskpassPrompt::Password{"root@127.0.0.1"}}));
}

INSTANTIATE_TEST_SUITE_P(BothForms, AskpassPasswordTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "KeyboardInteractive" : "Password"; });

}  // namespace
}  // namespace zorvik::remotefs
