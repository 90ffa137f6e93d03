// The way through jump hosts read hop by hop from what ssh -G says of each host: nested ProxyJump
// lists, plain ssh proxy commands, and the ways that are refused (other commands, loops, too
// many hops, invalid hops, hops ssh -G cannot give).

#include "RemoteFS/Connections/JumpChain.h"

#include "RemoteFS/RemoteFSLimits.h"

#include <gtest/gtest.h>

#include <map>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using Kind = JumpChainRefusal::Kind;

TEST(JumpChainTest, PlainSshProxyCommandsAreJumps) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"ssh -W %h:%p jump0", "jump0"},
        {"/usr/bin/ssh -W [%h]:%p bob@jump0", "bob@jump0"},
        {"exec ssh -q -l bob -p 2200 -W %h:%p jump0", "bob@jump0:2200"},
        {"ssh  jump0\t-W %h:%p", "jump0"},
        {"ssh -W%h:%p -- jump0", "jump0"},
        {"ssh -W %h:%p ::1", "[::1]"},
        // Anything else may start a hop that nobody checks.
        {"nc %h %p", std::nullopt},
        {"ssh -o StrictHostKeyChecking=no -W %h:%p jump0", std::nullopt},
        {"ssh -F /elsewhere -W %h:%p jump0", std::nullopt},
        {"ssh -J jumpx -W %h:%p jump0", std::nullopt},
        {"ssh -W %h:%p", std::nullopt},
        {"ssh jump0 nc %h %p", std::nullopt},
        {"ssh -W %h:22 jump0", std::nullopt},
        {"ssh -W %h:%p jump0 jump1", std::nullopt},
        {"ssh -l ann -W %h:%p bob@jump0", std::nullopt},
        {"ssh -W %h:%p %r@jump0", std::nullopt},
        {"ssh -W %h:%p 'jump0'", std::nullopt},
        {"ssh -W %h:%p jump0;touch /tmp/x", std::nullopt},
        {"ssh -W %h:%p a,b", std::nullopt},
        {"sshpass -W %h:%p jump0", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [command, jump] : cases) EXPECT_EQ(JumpChain::plainJump(command), jump) << command;
}

// What ssh -G says of each host, and which hops were asked.
struct Configuration {
    std::map<std::string, JumpRoute> routes;
    std::vector<std::string> asked;

    JumpChain::AskRoute ask() {
        return [this](const SSHJumpHop& hop, const std::string& text) -> std::expected<JumpRoute, JumpChainRefusal> {
            asked.push_back(text);
            if (hop.host == "broken") return std::unexpected(JumpChainRefusal{Kind::unreadable, text, "ssh -G: kaputt"});
            const auto found = routes.find(hop.host);
            return found == routes.end() ? JumpRoute{} : found->second;
        };
    }
};

JumpRoute jump(std::string list) { return {std::move(list), std::nullopt}; }
JumpRoute command(std::string text) { return {std::nullopt, std::move(text)}; }

TEST(JumpChainTest, EveryFirstHopIsReachedByItsOwnWay) {
    struct Case {
        const char* name;
        JumpRoute target;
        std::map<std::string, JumpRoute> routes;
        std::optional<std::string> hops;
        std::vector<std::string> asked;
    };
    const std::vector<Case> cases{
        {"no jump host", {}, {}, std::nullopt, {}},
        {"a hop's own ProxyJump", jump("jump1"), {{"jump1", jump("jump0")}}, "jump0,jump1", {"jump1", "jump0"}},
        {"a hop's plain proxy command", jump("jump1"), {{"jump1", command("ssh -W %h:%p jump0")}}, "jump0,jump1",
         {"jump1", "jump0"}},
        {"the target's plain proxy command", command("ssh -W %h:%p jump1"), {{"jump1", jump("jump0")}},
         "jump0,jump1", {"jump1", "jump0"}},
        // ssh reaches the later hops of a list through the earlier ones, whatever their blocks say.
        {"only the first hop of a list", jump("a,b"), {{"a", jump("z")}, {"b", jump("q")}}, "z,a,b", {"a", "z"}},
        {"a nested list", jump("jump1"), {{"jump1", jump("x,bob@[::1]:2200")}, {"x", jump("y")}},
         "y,x,bob@[::1]:2200,jump1", {"jump1", "x", "y"}},
        {"ProxyJump before the proxy command", jump("jump1"),
         {{"jump1", JumpRoute{"jump0", "nc %h %p"}}}, "jump0,jump1", {"jump1", "jump0"}},
    };
    for (const auto& c : cases) {
        Configuration configuration{c.routes, {}};
        const auto expanded = JumpChain::expand("target", c.target, configuration.ask());
        ASSERT_TRUE(expanded) << c.name << ": " << expanded.error().text();
        EXPECT_EQ(*expanded, c.hops) << c.name;
        EXPECT_EQ(configuration.asked, c.asked) << c.name;
    }

    // A hop is asked about with its user and port.
    std::vector<SSHJumpHop> hops;
    const auto recorded = JumpChain::expand("target", jump("bob@jump1:2200"),
                                            [&](const SSHJumpHop& hop, const std::string&) {
                                                hops.push_back(hop);
                                                return std::expected<JumpRoute, JumpChainRefusal>(JumpRoute{});
                                            });
    ASSERT_TRUE(recorded);
    EXPECT_EQ(*recorded, std::optional<std::string>("bob@jump1:2200"));
    EXPECT_EQ(hops, (std::vector<SSHJumpHop>{{"bob", "jump1", "2200"}}));
}

TEST(JumpChainTest, AWayThatCannotBeCheckedIsRefused) {
    std::map<std::string, JumpRoute> deep;
    for (int i = 0; i < RemoteFSLimits::maxJumpHops; ++i)
        deep["h" + std::to_string(i)] = jump("h" + std::to_string(i + 1));
    struct Case {
        const char* name;
        JumpRoute target;
        std::map<std::string, JumpRoute> routes;
        JumpChainRefusal refusal;
    };
    const std::vector<Case> cases{
        {"a hop's other proxy command", jump("jump1"), {{"jump1", command("nc %h %p")}},
         {Kind::proxyCommand, "jump1", "nc %h %p"}},
        {"the target's other proxy command", command("ssh -o StrictHostKeyChecking=no -W %h:%p jump0"), {},
         {Kind::proxyCommand, "target", "ssh -o StrictHostKeyChecking=no -W %h:%p jump0"}},
        {"a loop", jump("jump1"), {{"jump1", jump("jump0")}, {"jump0", jump("jump1")}},
         {Kind::loop, "jump1", "jump1 → jump0 → jump1"}},
        {"a hop that names itself", jump("jump1"), {{"jump1", jump("jump1")}}, {Kind::loop, "jump1", "jump1 → jump1"}},
        {"too many hops", jump("h0"), deep, {Kind::tooManyHops, "target", ""}},
        {"too many hops in lists", jump("a,1,2,3,4,5,6"), {{"a", jump("b,c")}}, {Kind::tooManyHops, "target", ""}},
        {"an invalid hop", jump("jump1"), {{"jump1", jump("-oProxyCommand=x")}},
         {Kind::invalidHop, "jump1", "-oProxyCommand=x"}},
        {"a hop ssh -G cannot give", jump("jump1"), {{"jump1", jump("broken")}},
         {Kind::unreadable, "broken", "ssh -G: kaputt"}},
    };
    for (const auto& c : cases) {
        Configuration configuration{c.routes, {}};
        const auto expanded = JumpChain::expand("target", c.target, configuration.ask());
        ASSERT_FALSE(expanded) << c.name << ": " << expanded->value_or("-");
        EXPECT_EQ(expanded.error(), c.refusal) << c.name;
        const auto text = expanded.error().text();
        EXPECT_TRUE(text.starts_with("Zorvik: ")) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    }
    EXPECT_EQ(JumpChainRefusal({Kind::loop, "jump1", "jump1 → jump0 → jump1"}).text(),
              "Zorvik: Die Sprungrechner bilden eine Schleife: jump1 → jump0 → jump1.");
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
