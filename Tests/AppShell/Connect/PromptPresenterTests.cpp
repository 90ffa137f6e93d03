#include "AppShell/Connect/ConnectionPromptPresenter.h"

#include "AppShell/Connect/PromptTesting.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using filekitcore::RemoteLabel;
using remotefs::AskpassPrompt;
using remotefs::AskpassReply;
using Labels = ConnectionPromptPresenter::Labels;
using Strings = std::vector<std::string>;

const RemoteLabel alice{"alice", "srv", 22};
const RemoteLabel bob{"bob", "other", 2222};

AskpassPrompt password(std::optional<std::string> account = std::nullopt) {
    return {AskpassPrompt::Password{std::move(account)}};
}

struct Presenting {
    std::unique_ptr<ConnectionPromptPresenter> presenter = std::make_unique<ConnectionPromptPresenter>();
    std::vector<Labels> changes;
    std::shared_ptr<Strings> replies = std::make_shared<Strings>();

    Presenting() {
        presenter->onPromptsChanged = [this](const Labels& labels) { changes.push_back(labels); };
    }
    ~Presenting() {
        for (ConnectionPromptPanel* panel : presenter->openPanels()) panel->finish(AskpassReply::cancel());
        for (ConnectionPromptPanel* panel : presenter->shownPanels()) panel->finish(AskpassReply::cancel());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ConnectionPromptPanel* ask(const AskpassPrompt& prompt, const RemoteLabel& label, std::stop_token stop = {},
                               const char* tag = nullptr) {
        const auto before = presenter->openPanels();
        auto sink = replies;
        const std::string prefix = tag ? std::string(tag) + ":" : std::string();
        presenter->present(prompt, label, 1, false, std::move(stop),
                           [sink, prefix](AskpassReply reply) { sink->push_back(prefix + testing::replyText(reply)); });
        for (ConnectionPromptPanel* panel : presenter->openPanels())
            if (std::ranges::find(before, panel) == before.end()) return panel;
        return nullptr;
    }
};

void type(ConnectionPromptPanel* panel, const QString& text) {
    QTest::keyClicks(testing::control(*panel, "zorv.prompt.secret.field"), text);
}

TEST(PromptPresenter, PanelsOfTwoServersWaitTogether) {
    Presenting p;
    ConnectionPromptPanel* first = p.ask(password(), alice, {}, "alice");
    ConnectionPromptPanel* second = p.ask(password(), bob, {}, "bob");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(p.changes, (std::vector<Labels>{{alice}, {alice, bob}}));
    type(first, QStringLiteral("pw-a"));
    QTest::mouseClick(testing::control(*first, "zorv.prompt.secret.ok"), Qt::LeftButton);
    EXPECT_EQ(*p.replies, Strings{"alice:pw-a"});
    EXPECT_EQ(p.changes.back(), Labels{bob});
    EXPECT_EQ(p.presenter->openPanels(), std::vector<ConnectionPromptPanel*>{second});
}

TEST(PromptPresenter, TwoPromptsOfOneServerCountOnce) {
    Presenting p;
    ConnectionPromptPanel* first = p.ask(password(), alice);
    ConnectionPromptPanel* second = p.ask({AskpassPrompt::Notice{"Welcome"}}, alice);
    EXPECT_EQ(p.changes.back(), Labels{alice});
    first->finish(AskpassReply::cancel());
    EXPECT_EQ(p.changes.back(), Labels{alice});
    second->finish(AskpassReply::cancel());
    EXPECT_EQ(p.changes.back(), Labels{});
    EXPECT_EQ(p.changes.size(), 4u);
}

TEST(PromptPresenter, TheAskersStopClosesThePanelWithCancel) {
    Presenting p;
    std::stop_source stop;
    ConnectionPromptPanel* panel = p.ask(password(), alice, stop.get_token());
    QPointer<QLineEdit> field = testing::control<QLineEdit>(*panel, "zorv.prompt.secret.field");
    type(panel, QStringLiteral("half typed"));
    // Stopped from another thread, as a worker would; the panel ends on the main thread.
    std::jthread([&] { stop.request_stop(); }).join();
    EXPECT_TRUE(p.replies->empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(*p.replies, Strings{"<cancel>"});
    EXPECT_EQ(p.changes.back(), Labels{});
    if (field) {
        EXPECT_EQ(field->text(), QString());
    }
}

TEST(PromptPresenter, AStopAfterTheAnswerChangesNothing) {
    Presenting p;
    std::stop_source stop;
    ConnectionPromptPanel* panel = p.ask(password(), alice, stop.get_token());
    type(panel, QStringLiteral("pw"));
    QTest::keyClick(testing::control(*panel, "zorv.prompt.secret.field"), Qt::Key_Return);
    stop.request_stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(*p.replies, Strings{"pw"});
}

TEST(PromptPresenter, AStopBeforeThePanelShowsClosesItRightAfter) {
    Presenting p;
    std::stop_source stop;
    stop.request_stop();
    ConnectionPromptPanel* panel = p.ask({AskpassPrompt::HostKeyNew{}}, alice, stop.get_token());
    ASSERT_NE(panel, nullptr);
    QPointer<ConnectionPromptPanel> watched(panel);
    EXPECT_TRUE(panel->isVisible());
    QCoreApplication::processEvents();
    // The asker's cancel, not the panel's own "no".
    EXPECT_EQ(*p.replies, Strings{"<cancel>"});
    EXPECT_TRUE(p.presenter->openPanels().empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
}

TEST(PromptPresenter, TheAnswerReachesTheAskerAfterThePresenterIsGone) {
    Presenting p;
    ConnectionPromptPanel* panel = p.ask(password(), alice);
    QPointer<ConnectionPromptPanel> watched(panel);
    p.presenter.reset();
    ASSERT_FALSE(watched.isNull());
    type(panel, QStringLiteral("late"));
    QTest::mouseClick(testing::control(*panel, "zorv.prompt.secret.ok"), Qt::LeftButton);
    EXPECT_EQ(*p.replies, Strings{"late"});
    p.presenter = std::make_unique<ConnectionPromptPresenter>();
}

TEST(PromptPresenter, BringToFrontMatchesHostAndCompatibleUser) {
    Presenting p;
    ConnectionPromptPanel* alicePanel = p.ask(password(), alice);
    ConnectionPromptPanel* bobPanel = p.ask(password(), bob);
    struct Case {
        RemoteLabel label;
        ConnectionPromptPanel* raised;
    };
    for (const Case& c : {Case{{"", "srv", 2200}, alicePanel}, Case{{"alice", "srv", 22}, alicePanel},
                          Case{{"carol", "srv", 22}, nullptr}, Case{{"bob", "other", 22}, bobPanel},
                          Case{{"alice", "elsewhere", 22}, nullptr}}) {
        ConnectionPromptPanel* other = c.raised == alicePanel ? bobPanel : alicePanel;
        other->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(other));
        p.presenter->bringToFront(c.label);
        if (c.raised) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(c.raised)) << c.label.accountText();
        } else {
            EXPECT_EQ(QApplication::activeWindow(), other) << c.label.accountText();
        }
    }
}

TEST(PromptPresenter, PanelsAreCentredOnTheAnchorWindow) {
    Presenting p;
    QWidget anchor;
    anchor.setGeometry(100, 80, 900, 700);
    anchor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor));
    p.presenter->anchorWindow = [&] { return &anchor; };
    ConnectionPromptPanel* panel = p.ask(password(), alice);
    EXPECT_LE(std::abs(panel->frameGeometry().center().x() - anchor.frameGeometry().center().x()), 2);
    EXPECT_LE(std::abs(panel->frameGeometry().center().y() - anchor.frameGeometry().center().y()), 2);
}

TEST(PromptPresenter, HooksDecideThePasswordPanel) {
    Presenting p;
    std::vector<RemoteLabel> asked;
    p.presenter->targetHosts = [&](const RemoteLabel& label) {
        asked.push_back(label);
        return std::set<std::string>{"srv.lan"};
    };
    p.presenter->presetsKeychain = [](const RemoteLabel&) { return true; };
    ConnectionPromptPanel* panel = p.ask(password("alice@srv.lan"), alice);
    auto* keyring = testing::control<QCheckBox>(*panel, "zorv.prompt.secret.keychain");
    ASSERT_NE(keyring, nullptr);
    EXPECT_TRUE(keyring->isChecked());
    EXPECT_EQ(asked, std::vector<RemoteLabel>{alice});
}

TEST(PromptPresenter, ChangedHostKeyPanelsWaitForNobody) {
    Presenting p;
    p.presenter->showHostKeyChanged({.host = "srv", .port = 22, .keyType = "ED25519", .newFingerprint = "SHA256:x", .offending = {}},
                                    alice);
    ASSERT_EQ(p.presenter->shownPanels().size(), 1u);
    EXPECT_TRUE(p.presenter->openLabels().empty());
    EXPECT_TRUE(p.changes.empty());
    ConnectionPromptPanel* panel = p.presenter->shownPanels().front();
    EXPECT_EQ(panel->objectName(), "zorv.prompt.hostKeyChanged");
    panel->close();
    EXPECT_TRUE(p.presenter->shownPanels().empty());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
