#include "AppShell/Connect/ConnectionPromptPanelFactory.h"

#include "AppShell/Connect/PromptTesting.h"
#include "PaneUI/Themes/Tooltips.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

namespace F = ConnectionPromptPanelFactory;
using filekitcore::RemoteLabel;
using testing::ShownPanel;
using Strings = std::vector<std::string>;

const RemoteLabel alice{"alice", "srv", 22};

QString labelText(const ShownPanel& shown, const char* identifier) {
    auto* label = shown.operator[]<QLabel>(identifier);
    return label ? label->text() : QStringLiteral("<missing>");
}

TEST(PasswordPanel, TitleHeaderAndKeyringOfferFollowWhoAsks) {
    struct Case {
        const char* name;
        std::optional<std::string> account;
        RemoteLabel label;
        int attempt;
        bool rejected;
        bool preset;
        QString title;
        QString header;
        std::optional<bool> keyring;  // none: no checkbox
    };
    const Case cases[] = {
        {"no account", std::nullopt, alice, 1, false, true, "Passwort für alice@srv", "alice@srv", std::nullopt},
        {"target", "alice@srv", alice, 1, false, false, "Passwort für alice@srv", "alice@srv", false},
        {"target preset", "alice@srv.lan", alice, 1, false, true, "Passwort für alice@srv", "alice@srv", true},
        {"third attempt", "alice@srv", alice, 3, false, false, "Passwort für alice@srv (Versuch 3)", "alice@srv", false},
        {"saved password rejected", "alice@srv", alice, 2, true, false, "Passwort für alice@srv (Versuch 2)", "alice@srv",
         true},
        {"jump server", "jump@bastion", alice, 1, true, true, "Passwort für jump@bastion",
         "Sprung-Server jump@bastion für alice@srv", std::nullopt},
        {"label without user", "alice@srv", {"", "srv", 2222}, 1, false, true, "Passwort für alice@srv",
         "Sprung-Server alice@srv für @srv:2222", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownPanel shown(F::passwordPanel(c.account, c.label, c.attempt, c.rejected, {"srv.lan"}, c.preset));
        EXPECT_EQ(shown.panel->objectName(), "zorv.prompt.password");
        EXPECT_EQ(shown.panel->accessibleName(), "zorv.prompt.password");
        EXPECT_EQ(shown.panel->windowTitle(), c.title);
        EXPECT_EQ(shown.panel->headerText, c.header);
        EXPECT_EQ(labelText(shown, "zorv.prompt.password.header"), c.header);
        EXPECT_EQ(shown.panel->width(), 460);
        auto* keyring = shown.operator[]<QCheckBox>("zorv.prompt.secret.keychain");
        EXPECT_EQ(keyring != nullptr, c.keyring.has_value());
        if (keyring && c.keyring) {
            EXPECT_EQ(keyring->isChecked(), *c.keyring);
        }
        const bool notice = std::ranges::any_of(shown.panel->findChildren<QLabel*>(), [](QLabel* l) {
            return l->text() == QStringLiteral("Das gespeicherte Passwort wurde abgelehnt.");
        });
        EXPECT_EQ(notice, c.rejected);
        EXPECT_EQ(QApplication::focusWidget(), shown["zorv.prompt.secret.field"]);
    }
}

TEST(PasswordPanel, TypedPasswordTravelsAsBytesAndLeavesTheField) {
    ShownPanel shown(F::passwordPanel("alice@srv", alice, 1, false, {}, false));
    auto* field = shown.operator[]<QLineEdit>("zorv.prompt.secret.field");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    // Typed as a keyboard sends it: letters outside ASCII come as key events with their text.
    for (const QChar c : QStringLiteral("pä55 wörd"))
        QTest::sendKeyEvent(QTest::Press, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    shown.click("zorv.prompt.secret.keychain");
    shown.press(Qt::Key_Return);
    ASSERT_EQ(shown.texts(), Strings{"pä55 wörd"});
    EXPECT_TRUE(shown.replies->front().remember);
    EXPECT_EQ(field->text(), QString());
    EXPECT_FALSE(field->isUndoAvailable());
    EXPECT_FALSE(shown.panel->isVisible());
}

TEST(PasswordPanel, JumpServerPasswordIsNeverRemembered) {
    ShownPanel shown(F::passwordPanel("jump@bastion", alice, 1, false, {}, true));
    QTest::keyClicks(shown["zorv.prompt.secret.field"], QStringLiteral("x"));
    shown.click("zorv.prompt.secret.ok");
    ASSERT_EQ(shown.texts(), Strings{"x"});
    EXPECT_FALSE(shown.replies->front().remember);
}

TEST(PromptPanels, EveryWayOfDismissingAnswersOnceAndWipes) {
    struct Way {
        const char* name;
        std::function<void(ShownPanel&)> dismiss;
    };
    const Way ways[] = {
        {"Escape", [](ShownPanel& s) { s.press(Qt::Key_Escape); }},
        {"Ctrl+W", [](ShownPanel& s) { s.press(Qt::Key_W, Qt::ControlModifier); }},
        {"close button", [](ShownPanel& s) { s.panel->close(); }},
        {"Abbrechen", [](ShownPanel& s) { s.click("zorv.prompt.secret.cancel"); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ShownPanel shown(F::passwordPanel(std::nullopt, alice, 1, false, {}, false));
        auto* field = shown.operator[]<QLineEdit>("zorv.prompt.secret.field");
        QTest::keyClicks(field, QStringLiteral("secret"));
        way.dismiss(shown);
        EXPECT_EQ(shown.texts(), Strings{"<cancel>"});
        EXPECT_EQ(field->text(), QString());
        EXPECT_FALSE(shown.panel->isVisible());
        // Whatever comes later answers nothing.
        QTest::keyClicks(field, QStringLiteral("more"));
        shown.click("zorv.prompt.secret.ok");
        shown.panel->finish(F::answer("yes"));
        shown.press(Qt::Key_Escape);
        EXPECT_EQ(shown.texts(), Strings{"<cancel>"});
        EXPECT_EQ(field->text(), QString());
    }
}

TEST(PromptPanels, APanelThatGoesAwayUnansweredStillAnswers) {
    std::vector<std::string> replies;
    auto panel = F::passphrasePanel("/tmp/key", alice);
    panel->onReply = [&](remotefs::AskpassReply reply) { replies.push_back(testing::replyText(reply)); };
    panel.reset();
    EXPECT_EQ(replies, Strings{"<cancel>"});
}

TEST(PassphrasePanel, NamesTheKeyAndAnswersWithoutRemembering) {
    ShownPanel shown(F::passphrasePanel("/srv/keys/id_\u202Eed25519", alice));
    EXPECT_EQ(shown.panel->windowTitle(), "Passphrase für Schlüssel");
    EXPECT_EQ(shown.panel->headerText, "alice@srv");
    EXPECT_EQ(labelText(shown, "zorv.prompt.passphrase.key"), QString::fromUtf8("Schlüssel: /srv/keys/id_ed25519"));
    EXPECT_EQ(shown.operator[]<QCheckBox>("zorv.prompt.secret.keychain"), nullptr);
    QTest::keyClicks(shown["zorv.prompt.secret.field"], QStringLiteral("phrase"));
    shown.press(Qt::Key_Return);
    ASSERT_EQ(shown.texts(), Strings{"phrase"});
    EXPECT_FALSE(shown.replies->front().remember);
}

TEST(FreeTextPanel, RevealMovesTheTextBetweenTheFields) {
    ShownPanel shown(F::freeTextPanel("(alice@srv) Verification code:", alice, {}));
    EXPECT_EQ(shown.panel->windowTitle(), "Anfrage von alice@srv");
    auto* secure = shown.operator[]<QLineEdit>("zorv.prompt.secret.field");
    auto* plain = shown.operator[]<QLineEdit>("zorv.prompt.secret.plain");
    auto* reveal = shown.operator[]<QCheckBox>("zorv.prompt.secret.reveal");
    EXPECT_TRUE(secure->isVisible());
    EXPECT_FALSE(plain->isVisible());
    QTest::keyClicks(secure, QStringLiteral("12"));
    shown.click("zorv.prompt.secret.reveal");
    EXPECT_TRUE(reveal->isChecked());
    EXPECT_EQ(plain->text(), "12");
    EXPECT_EQ(secure->text(), "");
    EXPECT_TRUE(plain->isVisible());
    EXPECT_FALSE(secure->isVisible());
    QTest::keyClicks(plain, QStringLiteral("34"));
    shown.click("zorv.prompt.secret.reveal");
    EXPECT_EQ(secure->text(), "1234");
    EXPECT_EQ(plain->text(), "");
    shown.click("zorv.prompt.secret.reveal");
    shown.press(Qt::Key_Return);
    EXPECT_EQ(shown.texts(), Strings{"1234"});
    EXPECT_EQ(secure->text(), "");
    EXPECT_EQ(plain->text(), "");
}

TEST(NoticePanel, ReturnNeverConfirms) {
    struct Case {
        bool confirm;
        Qt::KeyboardModifiers modifiers;
        Strings replies;
    };
    for (const Case& c : {Case{false, Qt::NoModifier, {"<cancel>"}}, Case{true, Qt::NoModifier, {"<cancel>"}},
                          Case{true, Qt::ControlModifier, {"yes"}}, Case{false, Qt::ControlModifier, {}}}) {
        ShownPanel shown(F::noticePanel("Allow forwarding?", alice, c.confirm, {}));
        EXPECT_EQ(shown["zorv.prompt.notice.confirm"] != nullptr, c.confirm);
        shown.press(Qt::Key_Return, c.modifiers);
        EXPECT_EQ(shown.texts(), c.replies) << c.confirm << " " << c.modifiers.toInt();
    }
}

TEST(NoticePanel, ForeignTextIsCleanedAndScrollsWithinBounds) {
    const std::string hostile = "(x\u202E) Banner \x1b[2J<b>bold</b>\n" + std::string(1 << 20, 'w');
    ShownPanel shown(F::noticePanel(hostile, alice, false, {}));
    QScrollArea* area = shown.panel->foreignTextScrollForTesting;
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->height(), 160);
    EXPECT_EQ(area->width(), 444);
    EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    auto* text = qobject_cast<QTextEdit*>(area->widget());
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("(x) Banner [2J<b>bold</b>\n")));
    EXPECT_TRUE(text->toPlainText().endsWith(QChar(0x2026)));
    EXPECT_LT(text->width(), 444);
    EXPECT_EQ(shown.panel->windowTitle(), "Anfrage von x");
    EXPECT_LT(shown.panel->height(), 400);

    ShownPanel brief(F::noticePanel("Kurz.", alice, false, {}));
    EXPECT_LT(brief.panel->foreignTextScrollForTesting->height(), 160);
    EXPECT_EQ(brief.panel->foreignTextScrollForTesting->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

remotefs::HostKeyQuestion question(std::vector<std::string> otherNames = {}) {
    return {.host = "srv",
            .keyType = "ED25519",
            .fingerprint = "SHA256:q8Yz3d0bGkT5Xj2mW9cLrPfsvA1NhEoUiR7tKwZyBxE",
            .otherNames = std::move(otherNames),
            .text = "The authenticity of host 'srv (10.0.0.1)' can't be established.\nED25519 key fingerprint is "
                    "SHA256:q8Yz3d0bGkT5Xj2mW9cLrPfsvA1NhEoUiR7tKwZyBxE.\nAre you sure you want to continue connecting "
                    "(yes/no/[fingerprint])?"};
}

void typeInto(QLineEdit* field, const QString& text) {
    field->selectAll();
    if (text.isEmpty()) QTest::keyClick(field, Qt::Key_Backspace);
    else QTest::keyClicks(field, text);
}

TEST(HostKeyPanel, ReturnTrustsOnlyAfterAMatch) {
    const QString digest = QStringLiteral("q8Yz3d0bGkT5Xj2mW9cLrPfsvA1NhEoUiR7tKwZyBxE");
    struct Case {
        const char* name;
        QString typed;
        Qt::KeyboardModifiers modifiers;
        QString result;
        std::string reply;
    };
    const Case cases[] = {
        {"nothing typed, Return", "", Qt::NoModifier, "", "no"},
        {"nothing typed, Ctrl+Return", "", Qt::ControlModifier, "", "yes"},
        {"match, Return", "SHA256:" + digest, Qt::NoModifier, "Stimmt überein.", "yes"},
        {"match without prefix, Ctrl+Return", "  " + digest + " ", Qt::ControlModifier, "Stimmt überein.", "yes"},
        {"other case, Return", digest.toLower(), Qt::NoModifier, "Stimmt nicht überein.", "no"},
        {"other case, Ctrl+Return", digest.toLower(), Qt::ControlModifier, "Stimmt nicht überein.", "yes"},
        {"MD5, Return", "MD5:aa:bb", Qt::NoModifier, "Nur SHA256-Fingerabdrücke lassen sich vergleichen.", "no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownPanel shown(F::hostKeyPanel(question(), alice));
        auto* field = shown.operator[]<QLineEdit>("zorv.prompt.hostKey.compare");
        EXPECT_EQ(QApplication::focusWidget(), field);
        typeInto(field, c.typed);
        EXPECT_EQ(labelText(shown, "zorv.prompt.hostKey.result"), c.result);
        shown.press(Qt::Key_Return, c.modifiers);
        EXPECT_EQ(shown.texts(), Strings{c.reply});
    }
}

TEST(HostKeyPanel, KeysBelongToThePanelWhereverTheFocusIs) {
    ShownPanel shown(F::hostKeyPanel(question(), alice));
    shown["zorv.prompt.hostKey.cancel"]->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), shown["zorv.prompt.hostKey.cancel"]);
    shown.press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(shown.texts(), Strings{"yes"});
}

TEST(HostKeyPanel, AChangedFieldRecomputesTheKeys) {
    ShownPanel shown(F::hostKeyPanel(question(), alice));
    auto* field = shown.operator[]<QLineEdit>("zorv.prompt.hostKey.compare");
    auto* cancel = shown.operator[]<QPushButton>("zorv.prompt.hostKey.cancel");
    auto* trust = shown.operator[]<QPushButton>("zorv.prompt.hostKey.trust");
    using Key = ConnectionPromptPanel::KeyEquivalent;
    typeInto(field, QStringLiteral("q8Yz3d0bGkT5Xj2mW9cLrPfsvA1NhEoUiR7tKwZyBxE"));
    EXPECT_EQ(shown.panel->keyEquivalent(trust), Key::returnKey);
    EXPECT_EQ(shown.panel->keyEquivalent(cancel), Key::none);
    EXPECT_EQ(shown.panel->commandReturnTarget, trust);
    typeInto(field, QString());
    EXPECT_EQ(labelText(shown, "zorv.prompt.hostKey.result"), "");
    EXPECT_EQ(shown.panel->keyEquivalent(cancel), Key::returnKey);
    EXPECT_EQ(shown.panel->keyEquivalent(trust), Key::commandReturn);
    EXPECT_EQ(shown.panel->commandReturnTarget, nullptr);
}

TEST(HostKeyPanel, DismissingRefusesTheKey) {
    for (const bool viaEscape : {false, true}) {
        ShownPanel shown(F::hostKeyPanel(question(), alice));
        if (viaEscape) {
            shown.press(Qt::Key_Escape);
        } else {
            shown.panel->close();
        }
        EXPECT_EQ(shown.texts(), Strings{"no"});
    }
}

TEST(HostKeyPanel, ShowsTheKeyCleanedAndTheRawTextOnRequest) {
    remotefs::HostKeyQuestion asked = question({"10.0.0.1", "srv.\u202Elan"});
    asked.host = "s\u202Erv";
    ShownPanel shown(F::hostKeyPanel(asked, {"alice", "srv", 2222}));
    EXPECT_EQ(shown.panel->windowTitle(), "Unbekannter Server");
    EXPECT_EQ(shown.panel->headerText, "alice@srv:2222");
    EXPECT_EQ(labelText(shown, "zorv.prompt.hostKey.fingerprint"), QString::fromStdString(asked.fingerprint));
    EXPECT_EQ(labelText(shown, "zorv.prompt.hostKey.otherNames"), "Auch bekannt als: 10.0.0.1, srv.lan");
    EXPECT_TRUE(std::ranges::any_of(shown.panel->findChildren<QLabel*>(),
                                    [](QLabel* l) { return l->text().contains("Server srv noch nicht"); }));
    auto* raw = shown.operator[]<QLabel>("zorv.prompt.hostKey.rawText");
    EXPECT_FALSE(raw->isVisible());
    const int before = shown.panel->height();
    shown.click("zorv.prompt.hostKey.raw");
    EXPECT_TRUE(raw->isVisible());
    EXPECT_GT(shown.panel->height(), before);
    EXPECT_EQ(paneui::Tooltips::attachedText(shown["zorv.prompt.hostKey.compare"]),
              QStringLiteral("Fingerabdruck einfügen, den Ihnen der Betreiber genannt hat"));

    ShownPanel plain(F::hostKeyPanel(question(), alice));
    EXPECT_EQ(plain["zorv.prompt.hostKey.otherNames"], nullptr);
}

filekitcore::HostKeyChange change(std::string host) {
    return {.host = std::move(host),
            .port = 2222,
            .keyType = "ED25519",
            .newFingerprint = "SHA256:n3wK3yD1g3st",
            .offending = {{"/etc/ssh/ssh_known_hosts", 4}, {"/var/lib/other_hosts", 17}}};
}

TEST(HostKeyChangedPanel, CopiesTheExactCommandUnlessItCannotBeShown) {
    std::vector<std::string> copied;
    ShownPanel shown(F::makeHostKeyChangedPanel(change("srv"), alice, [&](const std::string& c) { copied.push_back(c); }));
    EXPECT_EQ(shown.panel->windowTitle(), "Schlüssel des Servers geändert");
    const std::string command = change("srv").removeCommand();
    EXPECT_EQ(labelText(shown, "zorv.prompt.hostKeyChanged.command"), QString::fromStdString(command));
    QStringList locations;
    for (QLabel* l : shown.panel->findChildren<QLabel*>(QStringLiteral("zorv.prompt.hostKeyChanged.location")))
        locations << l->text();
    EXPECT_EQ(locations, (QStringList{"/etc/ssh/ssh_known_hosts:4", "/var/lib/other_hosts:17"}));
    EXPECT_EQ(shown["zorv.prompt.hostKeyChanged.note"], nullptr);
    shown.click("zorv.prompt.hostKeyChanged.copy");
    EXPECT_EQ(copied, Strings{command});
    EXPECT_TRUE(shown.panel->isVisible());
    shown.press(Qt::Key_Return);
    EXPECT_EQ(shown.texts(), Strings{"<cancel>"});

    ShownPanel altered(F::makeHostKeyChangedPanel(change("srv\u202Elan"), alice, [&](const std::string& c) { copied.push_back(c); }));
    EXPECT_EQ(altered["zorv.prompt.hostKeyChanged.copy"], nullptr);
    EXPECT_NE(altered["zorv.prompt.hostKeyChanged.note"], nullptr);
    EXPECT_FALSE(labelText(altered, "zorv.prompt.hostKeyChanged.command").contains(QChar(0x202E)));
    EXPECT_TRUE(labelText(altered, "zorv.prompt.hostKeyChanged.command").contains("srvlan"));
}

TEST(HostKeyChangedPanel, DefaultCopyGoesToTheClipboard) {
    ShownPanel shown(F::makeHostKeyChangedPanel(change("srv"), alice));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    shown.click("zorv.prompt.hostKeyChanged.copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(change("srv").removeCommand()));
}

TEST(PromptPanels, Pictures) {
    const RemoteLabel label{"alice", "build.example.org", 22};
    {
        ShownPanel shown(F::passwordPanel("alice@build.example.org", label, 1, false, {}, false));
        QTest::keyClicks(shown["zorv.prompt.secret.field"], QStringLiteral("secret"));
        EXPECT_TRUE(shown.picture("password"));
    }
    {
        ShownPanel shown(F::passwordPanel("alice@build.example.org", label, 3, true, {}, false));
        EXPECT_TRUE(shown.picture("password-attempt3-rejected"));
    }
    {
        ShownPanel shown(F::passwordPanel("jump@bastion.example.org", label, 1, false, {}, false));
        EXPECT_TRUE(shown.picture("password-jump-server"));
    }
    {
        ShownPanel shown(F::passphrasePanel("/root/.ssh/id_ed25519", label));
        EXPECT_TRUE(shown.picture("passphrase"));
    }
    {
        ShownPanel shown(F::freeTextPanel("(alice@build.example.org) Verification code:", label, {}));
        QTest::keyClicks(shown["zorv.prompt.secret.field"], QStringLiteral("123456"));
        EXPECT_TRUE(shown.picture("freetext-hidden"));
        shown.click("zorv.prompt.secret.reveal");
        EXPECT_TRUE(shown.picture("freetext-revealed"));
    }
    std::string banner;
    for (int i = 1; i <= 30; ++i) banner += "Line " + std::to_string(i) + " of the server's notice about maintenance windows.\n";
    {
        ShownPanel shown(F::noticePanel(banner, label, false, {}));
        EXPECT_TRUE(shown.picture("notice"));
    }
    {
        ShownPanel shown(F::noticePanel("Allow agent forwarding to build.example.org?", label, true, {}));
        EXPECT_TRUE(shown.picture("confirm"));
    }
    {
        ShownPanel shown(F::hostKeyPanel(question({"10.0.0.1"}), label));
        EXPECT_TRUE(shown.picture("hostkey-new"));
        typeInto(shown.operator[]<QLineEdit>("zorv.prompt.hostKey.compare"),
                 QStringLiteral("SHA256:q8Yz3d0bGkT5Xj2mW9cLrPfsvA1NhEoUiR7tKwZyBxE"));
        shown.click("zorv.prompt.hostKey.raw");
        EXPECT_TRUE(shown.picture("hostkey-new-matched"));
    }
    {
        ShownPanel shown(F::makeHostKeyChangedPanel(change("build.example.org"), label, [](const std::string&) {}));
        EXPECT_TRUE(shown.picture("hostkey-changed"));
    }
    {
        ShownPanel shown(F::makeHostKeyChangedPanel(change("build\u202E.example.org"), label, [](const std::string&) {}));
        EXPECT_TRUE(shown.picture("hostkey-changed-nocopy"));
    }
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
