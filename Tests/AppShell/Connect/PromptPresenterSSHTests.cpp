// The presenter answering real ssh: sshd on 127.0.0.1, ssh asking through the real relay and the
// bridge, the question shown as a panel on the main thread and answered by typing.

#include "AppShell/Connect/ConnectionPromptPresenter.h"
#include "Support/BuildPaths.h"

#include "AppShell/Connect/PromptTesting.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "RemoteFS/Askpass/AskpassBridge.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPSession.h"
#include "RemoteFS/Support/SSHServer.h"
#include "RemoteFS/Transport/SSHProcessTransport.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace remotefs;
using filekitcore::ContinuousClock;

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

TEST(PromptPresenterWithSSH, TheTypedPasswordLogsIn) {
    if (::access(relayProgram.c_str(), X_OK) != 0) GTEST_SKIP() << "zvik-askpass is not built";
    auto started = test::SSHServer::start(
        {.sftpSubsystem = true, .extraConfig = {"UsePAM no", "PasswordAuthentication yes"}, .rootPassword = "t0p-secret"});
    if (!started) GTEST_SKIP() << started.error();
    auto& server = **started;
    server.trustHostKey();

    ConnectionPromptPresenter presenter;
    paneui::QtMainQueue mainQueue;
    const filekitcore::RemoteLabel label{"root", "127.0.0.1", server.port()};
    std::atomic<int> asked = 0;
    // The bridge asks on a worker; the question goes to the main thread as the manager sends it.
    AskpassBridge bridge(server.folder(), relayProgram, [&](const AskpassRequest& request, std::stop_token stop) {
        ++asked;
        auto answer = std::make_shared<std::promise<AskpassReply>>();
        auto future = answer->get_future();
        mainQueue.post([&presenter, prompt = request.prompt, label, stop, answer] {
            presenter.present(prompt, label, 1, false, stop, [answer](AskpassReply reply) { answer->set_value(std::move(reply)); });
        });
        while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            if (stop.stop_requested()) return AskpassReply::cancel();
        return future.get();
    });
    ASSERT_EQ(bridge.setupErrno(), std::nullopt);

    const std::string token = AskpassBridge::makeToken();
    auto invocation = *SSHInvocation::make("127.0.0.1", "root", server.port(), std::nullopt, std::nullopt, false,
                                           server.target(), server.isolation({"PubkeyAuthentication=no"}));
    auto ssh = std::make_shared<SSHProcessTransport>(invocation, AskpassEnvironment{relayProgram, bridge.socketPath(), token},
                                                     SSHInvocation::Environment{{"PATH", "/usr/bin:/bin"}});
    std::atomic<bool> done = false;
    std::atomic<bool> loggedIn = false;
    std::jthread connecting([&] {
        auto session = SFTPSession::make(std::make_shared<RegisteringTransport>(ssh, bridge, token), ContinuousClock::shared());
        loggedIn = session->handshake(std::chrono::seconds(60)).has_value();
        session->shutdown();
        ssh->shutdown(RemoteFSLimits::shutdownGrace);
        done = true;
    });

    ASSERT_TRUE(QTest::qWaitFor([&] { return !presenter.openPanels().empty() || done; }, 60000));
    ASSERT_FALSE(presenter.openPanels().empty()) << server.log();
    ConnectionPromptPanel* panel = presenter.openPanels().front();
    EXPECT_EQ(panel->objectName(), "zorv.prompt.password");
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Passwort für root@127.0.0.1:%1").arg(server.port()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    auto* field = testing::control<QLineEdit>(*panel, "zorv.prompt.secret.field");
    ASSERT_EQ(QApplication::focusWidget(), field);
    QTest::keyClicks(field, QStringLiteral("t0p-secret"));
    QTest::keyClick(field, Qt::Key_Return);

    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 60000));
    EXPECT_TRUE(loggedIn) << server.log();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(presenter.openPanels().empty());
    bridge.close();
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
