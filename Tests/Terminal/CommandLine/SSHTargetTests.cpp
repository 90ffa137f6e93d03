#include "Terminal/CommandLine/CommandLineParser.h"

#include <gtest/gtest.h>

using namespace zorvik::terminal;

namespace ZORVIK_UNITY_ID {

using P = CommandLineParser;

SSHTarget at(std::string host, std::optional<std::string> user, std::optional<int> port, std::string typed) {
    return SSHTarget{std::move(host), std::move(user), port, std::move(typed)};
}

TEST(SSHTargets, SessionsAndTheirServers) {
    struct Row {
        std::string_view line;
        std::optional<SSHTarget> target;
    };
    const Row rows[] = {
        {"ssh host", at("host", {}, {}, "host")},
        {"ssh -p 2222 me@example", at("example", "me", 2222, "me@example")},
        {"ssh -vp2222 example", at("example", {}, 2222, "example")},
        {"ssh -4Avp 2222 example", at("example", {}, 2222, "example")},
        {"ssh -p 22 -p 23 example", at("example", {}, 23, "example")},
        {"ssh -l root example", at("example", "root", {}, "example")},
        {"ssh -lroot example", at("example", "root", {}, "example")},
        {"ssh -l root me@example", at("example", "me", {}, "me@example")},
        {"ssh -o Port=22 -J jump example", at("example", {}, {}, "example")},
        {"ssh -i ~/.ssh/id example", at("example", {}, {}, "example")},
        {"ssh fe80::1", at("fe80::1", {}, {}, "fe80::1")},
        {"ssh me@fe80::1%eth0", at("fe80::1%eth0", "me", {}, "me@fe80::1%eth0")},
        {"ssh -- example", at("example", {}, {}, "example")},
        {"cd /tmp; ssh example", at("example", {}, {}, "example")},
        {"sudo ssh example", at("example", {}, {}, "example")},
        {"TERM=xterm /usr/bin/ssh example", at("example", {}, {}, "example")},
        {"ssh 'Gr\xC3\xBC\xC3\x9F" "e'", at("Gr\xC3\xBC\xC3\x9F" "e", {}, {}, "Gr\xC3\xBC\xC3\x9F" "e")},
        {"ssh -p 65535 example", at("example", {}, 65535, "example")},
        {"ssh -p +22 example", at("example", {}, 22, "example")},
        {"ssh -p 0022 example", at("example", {}, 22, "example")},
        // no interactive session, or no plain host
        {"ssh example ls", std::nullopt},
        {"ssh -N example", std::nullopt},
        {"ssh -G example", std::nullopt},
        {"ssh -W x:1 example", std::nullopt},
        {"ssh -vN example", std::nullopt},
        {"ssh -oProxyCommand=x host", at("host", {}, {}, "host")},  // the value of "-o" is ignored
        {"ssh -O exit host", std::nullopt},
        {"ssh -Z example", std::nullopt},
        {"ssh -v\xC3\xA4 example", std::nullopt},
        {"ssh", std::nullopt},
        {"ssh -v", std::nullopt},
        {"ssh -p 0 example", std::nullopt},
        {"ssh -p 65536 example", std::nullopt},
        {"ssh -p x example", std::nullopt},
        {"ssh -p 0x16 example", std::nullopt},
        {"ssh -p -22 example", std::nullopt},
        {"ssh -p '' example", std::nullopt},
        {"ssh -p 99999999999999999999 example", std::nullopt},
        {"ssh -p", std::nullopt},
        {"ssh -l '' example", std::nullopt},
        {"ssh -l", std::nullopt},
        {"ssh ssh://example", std::nullopt},
        {"ssh ~/x", std::nullopt},
        {"ssh a@b@example", std::nullopt},
        {"ssh u:p@example", std::nullopt},
        {"ssh @example", std::nullopt},
        {"ssh me@", std::nullopt},
        {"ssh 'a b'", std::nullopt},
        {"ssh 'a\xC2\xA0" "b'", std::nullopt},   // no-break space
        {"ssh 'a\xE2\x80\x8E" "b'", std::nullopt},  // left-to-right mark (format)
        {"ssh 'a\x01' ", std::nullopt},
        {"ssh 'a$b'", std::nullopt},
        {"ssh 'a,b'", std::nullopt},
        {"ssh -l -x example", std::nullopt},
        {"ssh -- -x", std::nullopt},
        {"ssh -- -oProxyCommand=x", std::nullopt},
        {"ssh -l -oProxyCommand=x host", std::nullopt},
        {"ssh -l root -- -host", std::nullopt},
        {"ssh -- example ls", std::nullopt},
        {"ssh - example", std::nullopt},
        {"ssh example && ls", std::nullopt},
        {"ssh example; ls", std::nullopt},
        {"ls | ssh", std::nullopt},
        {"scp a example:", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(P::sshTarget(row.line, "/h"), row.target);
    }
}

}  // namespace ZORVIK_UNITY_ID
