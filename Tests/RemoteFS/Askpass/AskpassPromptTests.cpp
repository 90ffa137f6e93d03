// Classifying ssh's questions, with the prompts the installed OpenSSH client (9.2p1) sends to
// the relay when SSH_ASKPASS_PROMPT is unset.

#include "RemoteFS/Askpass/AskpassPrompt.h"

#include <gtest/gtest.h>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using P = AskpassPrompt;

P password(std::optional<std::string> account) { return {P::Password{std::move(account)}}; }
P freeText(std::string text) { return {P::FreeText{std::move(text)}}; }

const std::string hostKeyQuestion =
    "The authenticity of host '[127.0.0.1]:2222 ([127.0.0.1]:2222)' can't be established.\n"
    "ED25519 key fingerprint is SHA256:zom/e5QyIoPFK0W15TkVZiRor0iRng+SL9qJuktdmLU.\n"
    "This key is not known by any other names.\n"
    "Are you sure you want to continue connecting (yes/no/[fingerprint])? ";

TEST(AskpassPromptTest, PromptsOfTheInstalledClient) {
    const struct {
        std::string text;
        std::string kind;
        P prompt;
    } cases[] = {
        {"root@127.0.0.1's password: ", "", password("root@127.0.0.1")},
        {"(root@127.0.0.1) Password: ", "", password("root@127.0.0.1")},
        {"Enter passphrase for key '/tmp/k/id_ed25519': ", "", {P::Passphrase{"/tmp/k/id_ed25519"}}},
        {"Password:", "", password(std::nullopt)},
        {"password: ", "", password(std::nullopt)},
        {"Password:  ", "", freeText("Password:  ")},
        {"() Password: ", "", password("")},
        {"Password: \n", "", password(std::nullopt)},
        {"Password: \r\n", "", password(std::nullopt)},
        {"Password: \n\n", "", freeText("Password: \n")},
        {"Password: ", "confirm", {P::Confirm{"Password: "}}},
        {"Password: ", "none", {P::Notice{"Password: "}}},
        {"Password: ", "other", password(std::nullopt)},
        {"Enter old password: ", "", freeText("Enter old password: ")},
        {"(a@b) Retype new password: ", "", freeText("(a@b) Retype new password: ")},
        {"Enter passphrase for key '/a':b': ", "", {P::Passphrase{"/a':b"}}},
        {"Enter passphrase for key '/a' ", "", freeText("Enter passphrase for key '/a' ")},
        {"a b@h's password: ", "", freeText("a b@h's password: ")},
        // Server text of keyboard-interactive reaches us as "(user@host) <text>": it passes for
        // nothing else than what it is.
        {"(root@h) The authenticity of host 'x' can't be established.", "",
         freeText("(root@h) The authenticity of host 'x' can't be established.")},
        {"(root@h) Enter passphrase for key '/k': ", "", freeText("(root@h) Enter passphrase for key '/k': ")},
    };
    for (const auto& c : cases) EXPECT_EQ(P::recognize(c.text, c.kind), c.prompt) << c.text;
}

TEST(AskpassPromptTest, HostKeyQuestionOfTheInstalledClient) {
    const auto prompt = P::recognize(hostKeyQuestion, "");
    const auto* asked = prompt.as<P::HostKeyNew>();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->question.host, "[127.0.0.1]:2222");
    EXPECT_EQ(asked->question.keyType, "ED25519");
    EXPECT_EQ(asked->question.fingerprint, "SHA256:zom/e5QyIoPFK0W15TkVZiRor0iRng+SL9qJuktdmLU");
    EXPECT_TRUE(asked->question.otherNames.empty());
    EXPECT_EQ(asked->question.text, hostKeyQuestion);
    EXPECT_EQ(prompt.caseName(), "hostKeyNew");
}

TEST(AskpassPromptTest, HostKeyQuestionParts) {
    const auto q = HostKeyQuestion::parsing(
        "The authenticity of host 'box (10.0.0.2)' can't be established.\n"
        "ECDSA key fingerprint is: SHA256:abc\n"
        "This host key is known by the following other names/addresses:\n"
        "    ~/.ssh/known_hosts:3: old\n"
        "    ~/.ssh/known_hosts:9: [10.0.0.2]:22\n"
        "  not indented enough\n"
        "    after the list\n"
        "Are you sure?");
    EXPECT_EQ(q.host, "box");
    EXPECT_EQ(q.keyType, "ECDSA");
    EXPECT_EQ(q.fingerprint, "SHA256:abc");
    EXPECT_EQ(q.otherNames, (std::vector<std::string>{"~/.ssh/known_hosts:3: old", "~/.ssh/known_hosts:9: [10.0.0.2]:22"}));

    const auto single = HostKeyQuestion::parsing("The authenticity of host 'h' can't be established.");
    EXPECT_EQ(single.host, "h");
    EXPECT_EQ(single.keyType, "");
    EXPECT_EQ(single.fingerprint, "");
    EXPECT_EQ(HostKeyQuestion::parsing("something else").host, "");
}

TEST(AskpassPromptTest, EqualPromptsHashAlike) {
    EXPECT_NE(password("a@h"), password("b@h"));
    EXPECT_EQ(P::recognize("a@h's password: ", ""), P::recognize("a@h's password: ", ""));
    EXPECT_EQ(std::hash<P>{}(password("a@h")), std::hash<P>{}(password("a@h")));
    EXPECT_NE(password(std::nullopt), password(""));
}

}  // namespace
}  // namespace zorvik::remotefs
