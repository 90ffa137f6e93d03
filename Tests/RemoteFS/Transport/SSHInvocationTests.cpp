// The ssh command line of SFTP connections and of server terminals: order of the arguments, the
// checks of every outside value, "~" in key paths and the environment. One test hands the whole
// vector to the installed ssh (`ssh -G`), so an option the client refuses is caught here.

#include "RemoteFS/Transport/SSHInvocation.h"
#include "RemoteFS/Transport/ServerTerminalInvocation.h"

#include "Platform/Environment.h"
#include "RemoteFS/Support/SSHServer.h"
#include "RemoteFS/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using Args = std::vector<std::string>;

ConnectionTarget someTarget() { return {"alice", "files.example", 22, {}, {}, {}, {}}; }

SSHInvocation bare(std::string destination = "files.example") {
    return *SSHInvocation::make(std::move(destination), std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                                someTarget());
}

SSHInvocation everything(std::optional<SSHClientIsolation> isolation = std::nullopt) {
    return *SSHInvocation::make("files.example", "alice", 2222, "/keys/id_ed25519", "bob@[::1]:22,jump.example",
                                true, someTarget(), std::move(isolation));
}

TEST(SSHInvocationTest, BareVectorIsTheFixedOptionsThenTheSubsystem) {
    const Args fixed{"-e", "none",
                     "-o", "ForkAfterAuthentication=no", "-o", "StdinNull=no", "-o", "RequestTTY=no",
                     "-o", "RemoteCommand=none", "-o", "PermitLocalCommand=no", "-o", "ClearAllForwardings=yes",
                     "-o", "ForwardAgent=no", "-o", "ForwardX11=no", "-o", "Tunnel=no", "-o", "ControlMaster=no",
                     "-o", "ControlPath=none", "-o", "VisualHostKey=no", "-o", "LogLevel=ERROR",
                     "-o", "ConnectTimeout=15", "-o", "ServerAliveInterval=15", "-o", "ServerAliveCountMax=4"};
    EXPECT_EQ(SSHInvocation::fixedOptions(), fixed);
    EXPECT_EQ(fixed.size(), 34u);
    // Without jump hosts no proxy of the host's own configuration block is used either.
    Args expected = fixed;
    expected.insert(expected.end(), {"-o", "ProxyCommand=none", "-s", "--", "files.example", "sftp"});
    EXPECT_EQ(bare().arguments(), expected);
}

TEST(SSHInvocationTest, OptionalRowsComeInOrderAfterTheIsolation) {
    SSHClientIsolation isolation{"/t/config", "/t/known_hosts", {"BatchMode=yes", "IdentitiesOnly=yes"}};
    const Args args = everything(isolation).arguments();
    const Args head{"-F", "/t/config", "-o", "UserKnownHostsFile=/t/known_hosts", "-o", "BatchMode=yes",
                    "-o", "IdentitiesOnly=yes", "-e", "none"};
    EXPECT_EQ(Args(args.begin(), args.begin() + 10), head);
    // Questions are forced: the jump hosts are reached through a proxy command of their own.
    const auto command = everything(isolation).jumpProxyCommand();
    ASSERT_TRUE(command);
    const Args tail{"-o", "StrictHostKeyChecking=ask", "-l", "alice", "-p", "2222", "-i", "/keys/id_ed25519",
                    "-o", "ProxyCommand=" + *command, "-s", "--", "files.example", "sftp"};
    EXPECT_EQ(Args(args.end() - static_cast<long>(tail.size()), args.end()), tail);
    EXPECT_EQ(args.size(), 8 + 34 + tail.size());

    // Without a config file the isolation starts with the known-hosts option.
    EXPECT_EQ(SSHClientIsolation({std::nullopt, "/k", {}}).arguments(), Args({"-o", "UserKnownHostsFile=/k"}));
}

// The words a proxy command gives its shell once ssh has expanded it for `host` and `port`.
Args proxyCommandWords(const std::string& command, const std::string& host, int port) {
    std::string expanded;
    for (std::size_t i = 0; i < command.size(); ++i) {
        if (command[i] != '%' || i + 1 == command.size()) {
            expanded += command[i];
            continue;
        }
        const char token = command[++i];
        if (token == 'h') expanded += host;
        else if (token == 'p') expanded += std::to_string(port);
        else if (token == '%') expanded += '%';
        else ADD_FAILURE() << "token %" << token << " in " << command;
    }
    auto shell = ChildProcess::start("/bin/sh", {"-c", "set -- " + expanded + "; printf '%s\\0' \"$@\""},
                                     {{"PATH", "/usr/bin:/bin"}});
    if (!shell) return {};
    std::string out;
    while (auto chunk = (*shell)->readOutput(4096).value_or(std::nullopt)) out.append(chunk->begin(), chunk->end());
    EXPECT_EQ((*shell)->waitForExit(), 0) << expanded;
    Args words;
    for (std::size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos; start = end + 1)
        words.push_back(out.substr(start, end - start));
    return words;
}

// Each hop of a jump list gets the fixed options, the isolation and the forced question; the hops
// before it are its own proxy command. Quotes, "%" and blanks in the isolation's paths pass intact.
TEST(SSHInvocationTest, ForcedQuestionsReachEveryJumpHost) {
    const SSHClientIsolation isolation{"/t/it's 100%/config", "/t/known hosts", {"IdentitiesOnly=yes"}};
    const auto invocation = *SSHInvocation::make("files.example", "alice", 2222, std::nullopt,
                                                 "bob@[::1]:2200,jump.example", true, someTarget(), isolation);
    const auto hopArguments = [&](Args tail) {
        Args words{SSHInvocation::executable, "-F", "/t/it's 100%/config", "-o", "UserKnownHostsFile=/t/known hosts",
                   "-o", "IdentitiesOnly=yes"};
        const auto& fixed = SSHInvocation::fixedOptions();
        words.insert(words.end(), fixed.begin(), fixed.end());
        words.insert(words.end(), {"-o", "StrictHostKeyChecking=ask"});
        words.insert(words.end(), tail.begin(), tail.end());
        return words;
    };
    const auto last = invocation.jumpProxyCommand();
    ASSERT_TRUE(last);
    // The last hop, run by the main ssh for the destination.
    auto words = proxyCommandWords(*last, "files.example", 2222);
    ASSERT_GE(words.size(), 6u);
    const std::string nested = words[words.size() - 5];
    ASSERT_TRUE(nested.starts_with("ProxyCommand=")) << nested;
    EXPECT_EQ(words, hopArguments({"-o", nested, "-W", "[files.example]:2222", "--", "jump.example"}));
    // The first hop, run by the last hop's ssh for jump.example, straight to its host.
    EXPECT_EQ(proxyCommandWords(nested.substr(13), "jump.example", 22),
              hopArguments({"-l", "bob", "-p", "2200", "-o", "ProxyCommand=none", "-W", "[jump.example]:22", "--", "::1"}));

    // Not without a jump host. Without forced questions each hop is checked as the target is:
    // the target's resolved value goes to every hop, never a hop's own configuration.
    EXPECT_TRUE(everything().jumpProxyCommand());
    EXPECT_FALSE(bare().jumpProxyCommand());
    for (const auto& [checking, option] :
         {std::pair{SSHHostKeyChecking::ask, "StrictHostKeyChecking=ask"},
          std::pair{SSHHostKeyChecking::yes, "StrictHostKeyChecking=yes"},
          std::pair{SSHHostKeyChecking::acceptNew, "StrictHostKeyChecking=accept-new"}}) {
        const auto unforced = *SSHInvocation::make("files.example", "alice", 2222, std::nullopt, "jump.example", false,
                                                   someTarget(), std::nullopt, checking);
        const auto command = unforced.jumpProxyCommand();
        ASSERT_TRUE(command) << option;
        const auto hop = proxyCommandWords(*command, "files.example", 2222);
        Args expected{SSHInvocation::executable};
        expected.insert(expected.end(), SSHInvocation::fixedOptions().begin(), SSHInvocation::fixedOptions().end());
        expected.insert(expected.end(),
                        {"-o", option, "-o", "ProxyCommand=none", "-W", "[files.example]:2222", "--", "jump.example"});
        EXPECT_EQ(hop, expected);
        const Args unforcedArgs = unforced.arguments();
        EXPECT_EQ(Args(unforcedArgs.end() - 6, unforcedArgs.end()),
                  (Args{"-o", "ProxyCommand=" + *command, "-s", "--", "files.example", "sftp"}));
        EXPECT_EQ(std::ranges::count(unforcedArgs, "StrictHostKeyChecking=ask"), 0) << "the target keeps its own";
    }
    // Forced questions win over the resolved value.
    const auto forced = *SSHInvocation::make("files.example", "alice", 2222, std::nullopt, "jump.example", true,
                                             someTarget(), std::nullopt, SSHHostKeyChecking::yes);
    EXPECT_NE(forced.jumpProxyCommand()->find("StrictHostKeyChecking=ask"), std::string::npos);
    EXPECT_EQ(SSHInvocation::hostKeyCheckingOf("true"), SSHHostKeyChecking::yes);
    EXPECT_EQ(SSHInvocation::hostKeyCheckingOf("Accept-New"), SSHHostKeyChecking::acceptNew);
    EXPECT_EQ(SSHInvocation::hostKeyCheckingOf("ask"), SSHHostKeyChecking::ask);
    EXPECT_EQ(SSHInvocation::hostKeyCheckingOf("yes; rm -rf /"), SSHHostKeyChecking::ask);

    // ssh runs the command with the user's shell: sh is named for it.
    const AskpassEnvironment askpass{"/a", "/s", std::string(64, 'f')};
    EXPECT_EQ(invocation.environment({{"SHELL", "/usr/bin/fish"}}, askpass).at("SHELL"), "/bin/sh");
    EXPECT_EQ(bare().environment({{"SHELL", "/usr/bin/fish"}}, askpass).at("SHELL"), "/usr/bin/fish");
}

// ssh reads ".ssh/config" below the home folder of the password database, whatever HOME says: the
// file the application lists hosts from is handed over with -F exactly when it is another file.
TEST(SSHInvocationTest, TheListedConfigIsPassedOnlyWhereSshWouldNotReadIt) {
    test::TempFolder folder;
    std::filesystem::create_directories(folder / "account/.ssh");
    std::filesystem::create_directories(folder / "elsewhere/.ssh");
    test::writeWholeFile(folder / "account/.ssh/config", "Host a\n");
    test::writeWholeFile(folder / "elsewhere/.ssh/config", "Host b\n");
    std::filesystem::create_symlink(folder / "account", folder / "linked");
    const std::string account = folder / "account";
    const std::string elsewhere = folder / "elsewhere/.ssh/config";
    struct Case {
        std::optional<std::string> listed;
        std::optional<std::string> accountHome;
        std::optional<std::string> passed;
    };
    const std::vector<Case> cases{
        {elsewhere, account, elsewhere},                              // HOME is not the account's home
        {elsewhere, std::nullopt, elsewhere},                         // no account home known
        {folder / "account/.ssh/config", account, std::nullopt},      // the file ssh reads anyway
        {folder / "account/./.ssh/config", account, std::nullopt},    // the same, spelt otherwise
        {folder / "linked/.ssh/config", account, std::nullopt},       // the same file through a link
        {folder / "elsewhere/.ssh/missing", account, std::nullopt},   // nothing to hand over
        {folder / "elsewhere/.ssh", account, std::nullopt},           // a folder is no configuration
        {std::nullopt, account, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SSHClientIsolation::configFileToPass(c.listed, c.accountHome), c.passed) << c.listed.value_or("-");

    // Only the file: ssh keeps its own known hosts and options.
    EXPECT_EQ(SSHClientIsolation({elsewhere, "", {}}).arguments(), Args({"-F", elsewhere}));
}

TEST(SSHInvocationTest, InstalledClientAcceptsTheWholeVector) {
    if (::access(SSHInvocation::executable, X_OK) != 0) GTEST_SKIP() << "ssh is not installed";
    test::TempFolder folder;
    test::writeWholeFile(folder / "config", "");
    const auto invocation = everything(SSHClientIsolation{folder / "config", folder / "known_hosts",
                                                          {"GlobalKnownHostsFile=/dev/null"}});
    Args args{"-G"};
    const Args vector = invocation.arguments();
    args.insert(args.end(), vector.begin(), vector.end());
    std::string error;
    EXPECT_EQ(test::runToEnd(SSHInvocation::executable, args, &error), 0) << error;
}

TEST(SSHInvocationTest, ConstructionChecksEachFieldInOrder) {
    const auto make = [](std::string host, std::optional<std::string> user, std::optional<int> port,
                         std::optional<std::string> key, std::optional<std::string> jump) {
        auto made = SSHInvocation::make(std::move(host), std::move(user), port, std::move(key), std::move(jump), false,
                                        someTarget());
        return made ? std::optional<SSHInvocationError>() : std::optional(made.error());
    };
    using E = SSHInvocationError;
    EXPECT_EQ(make("-oProxyCommand=x", "a:b", 0, "rel", ","), E::invalidHost);  // the first failing check decides
    EXPECT_EQ(make("h", "a:b", 0, "rel", ","), E::invalidUser);
    EXPECT_EQ(make("h", "a", 0, "rel", ","), E::invalidPort);
    EXPECT_EQ(make("h", "a", 65536, "rel", ","), E::invalidPort);
    EXPECT_EQ(make("h", "a", 1, "rel", ","), E::invalidIdentityFile);
    EXPECT_EQ(make("h", "a", 65535, "/k", ","), E::invalidJumpHost);
    EXPECT_EQ(make("fe80::1", "a,b", 65535, "/k", "j"), std::nullopt);
}

TEST(SSHInvocationTest, HostsAndUsersThatSshOrAShellCouldMisread) {
    for (char32_t c : std::u32string(U"$(){}`|&<>'\";\\")) {
        const std::string text = std::string("a") + static_cast<char>(c) + "b";
        EXPECT_FALSE(SSHInvocation::isValidHost(text)) << text;
        EXPECT_FALSE(SSHInvocation::isValidUser(text)) << text;
    }
    for (const char* text : {"-p22", "a b", "a\tb", "a\nb", "a,b", "a/b", "a@b"})
        EXPECT_FALSE(SSHInvocation::isValidHost(text)) << text;
    EXPECT_TRUE(SSHInvocation::isValidHost("2001:db8::1"));
    EXPECT_TRUE(SSHInvocation::isValidHost(std::string(253, 'h')));
    EXPECT_FALSE(SSHInvocation::isValidHost(std::string(254, 'h')));
    EXPECT_TRUE(SSHInvocation::isValidUser(std::string(256, 'u')));
    EXPECT_FALSE(SSHInvocation::isValidUser(std::string(257, 'u')));
    EXPECT_TRUE(SSHInvocation::isValidUser("a,b/c"));
    EXPECT_FALSE(SSHInvocation::isValidUser("a:b"));
}

TEST(SSHInvocationTest, JumpHostLists) {
    const struct {
        const char* list;
        bool valid;
    } cases[] = {
        {"bob@[2001:db8::1]:2222", true}, {"[::1]", true}, {"jump.example:022", true}, {"bob@jump", true},
        {"a,b:1,c@[10.0.0.1]", true},     {"", false},     {"jump,", false},          {",jump", false},
        {"a,,b", false},                  {"[::1", false}, {"[]", false},             {"[::g]", false},
        {"jump:", false},                 {"jump:0", false}, {"jump:65536", false},   {"jump:100000", false},
        {"jump:22a", false},              {"-jump", false}, {"a b", false},           {"u:x@jump", false},
        {"[::1]x", false},                {"jump;id", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SSHInvocation::isValidJumpHost(c.list), c.valid) << c.list;
    EXPECT_FALSE(SSHInvocation::isValidJumpHost(std::string(2049, 'h')));
}

TEST(SSHInvocationTest, IdentityFilesExpandTheRealUsersHome) {
    const auto home = platform::realUserHome();
    ASSERT_TRUE(home);
    EXPECT_EQ(SSHInvocation::resolvedIdentityFile("~"), *home);
    EXPECT_EQ(SSHInvocation::resolvedIdentityFile("~/.ssh/id_ed25519"), *home + "/.ssh/id_ed25519");
    EXPECT_EQ(SSHInvocation::resolvedIdentityFile("/keys/k"), "/keys/k");
    for (const std::string& refused : std::vector<std::string>{"", "keys/k", "./k", "~root/.ssh/id", std::string("/k\0x", 4)})
        EXPECT_EQ(SSHInvocation::resolvedIdentityFile(refused), std::nullopt) << refused;
    EXPECT_TRUE(SSHInvocation::resolvedIdentityFile("/" + std::string(4095, 'k')));
    EXPECT_FALSE(SSHInvocation::resolvedIdentityFile("/" + std::string(4096, 'k')));
    // The field holds the resolved path.
    auto made = SSHInvocation::make("h", std::nullopt, std::nullopt, "~/k", std::nullopt, false, someTarget());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->identityFile(), *home + "/k");
}

TEST(SSHInvocationTest, EnvironmentPointsSshAtTheRelay) {
    const SSHInvocation::Environment base{{"HOME", "/home/a"}, {"SSH_ASKPASS", "/usr/bin/other"},
                                          {"SSH_ASKPASS_PROMPT", "confirm"}, {"SSH_AUTH_SOCK", "/run/agent"}};
    const AskpassEnvironment askpass{"/opt/z/libexec/zorvik/zvik-askpass", "/run/user/0/zorvik/askpass.sock",
                                     std::string(64, 'a')};
    const SSHInvocation::Environment expected{{"HOME", "/home/a"},
                                              {"SSH_ASKPASS", askpass.helper},
                                              {"SSH_ASKPASS_REQUIRE", "force"},
                                              {"SSH_AUTH_SOCK", "/run/agent"},
                                              {"ZVIK_ASKPASS_SOCKET", askpass.socketPath},
                                              {"ZVIK_ASKPASS_TOKEN", askpass.token}};
    EXPECT_EQ(bare().environment(base, askpass), expected);
}

TEST(SSHInvocationTest, EqualInvocationsHashAlike) {
    EXPECT_EQ(everything(), everything());
    EXPECT_EQ(std::hash<SSHInvocation>{}(everything()), std::hash<SSHInvocation>{}(everything()));
    EXPECT_NE(bare("a"), bare("b"));
}

TEST(ConnectionTargetTest, EqualityIsExact) {
    const ConnectionTarget base{"u", "Host", 22, {}, {}, {"/a", "/b"}, {}};
    auto other = base;
    EXPECT_EQ(base, other);
    EXPECT_EQ(std::hash<ConnectionTarget>{}(base), std::hash<ConnectionTarget>{}(other));
    other.hostname = "host";
    EXPECT_NE(base, other);
    other = base;
    other.identityFiles = {"/b", "/a"};
    EXPECT_NE(base, other);
    other = base;
    other.proxy = "";
    EXPECT_NE(base, other);
}

// Server terminals.

TEST(ServerTerminalInvocationTest, BareConnectionGivesSixteenArguments) {
    auto terminal = ServerTerminalInvocation::make(bare(), "exec $SHELL -l", "/home/alice");
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->arguments(),
              Args({"-t", "-o", "RemoteCommand=none", "-o", "ForkAfterAuthentication=no", "-o", "PermitLocalCommand=no",
                    "-o", "SessionType=default", "-o", "StdinNull=no", "-o", "ProxyCommand=none", "--", "files.example",
                    "exec $SHELL -l"}));
    EXPECT_EQ(terminal->sftpHome(), "/home/alice");
}

TEST(ServerTerminalInvocationTest, TheFileConnectionsHostArgumentsFollowTheOverrides) {
    SSHClientIsolation isolation{"/t/config", "/t/known_hosts", {"BatchMode=yes"}};
    auto connection = everything(isolation);
    auto terminal = ServerTerminalInvocation::make(connection, "b", std::nullopt);
    ASSERT_TRUE(terminal);
    const Args args = terminal->arguments();
    // Configuration file, known hosts, forced questions and the jump hosts' proxy command, as
    // the file connection has them.
    const auto command = connection.jumpProxyCommand();
    ASSERT_TRUE(command);
    const Args tail{"-F", "/t/config", "-o", "UserKnownHostsFile=/t/known_hosts", "-o", "BatchMode=yes",
                    "-o", "StrictHostKeyChecking=ask", "-l", "alice", "-p", "2222", "-i", "/keys/id_ed25519",
                    "-o", "ProxyCommand=" + *command, "--", "files.example", "b"};
    EXPECT_EQ(Args(args.begin() + 11, args.end()), tail);
    // Without the override the jump hosts still go through the proxy command that checks every
    // hop's key as the target's.
    auto plain = *SSHInvocation::make("files.example", "alice", 2222, "/keys/id_ed25519", "bob@[::1]:22,jump.example",
                                      false, someTarget());
    const auto plainCommand = plain.jumpProxyCommand();
    ASSERT_TRUE(plainCommand);
    const Args plainArgs = ServerTerminalInvocation::make(plain, "b", std::nullopt)->arguments();
    const Args plainTail{"-l", "alice", "-p", "2222", "-i", "/keys/id_ed25519", "-o", "ProxyCommand=" + *plainCommand,
                         "--", "files.example", "b"};
    EXPECT_EQ(Args(plainArgs.begin() + 11, plainArgs.end()), plainTail);
}

TEST(ServerTerminalInvocationTest, BootstrapBounds) {
    using E = ServerTerminalInvocationError;
    const auto error = [](std::string bootstrap) {
        auto made = ServerTerminalInvocation::make(bare(), std::move(bootstrap), std::nullopt);
        return made ? std::optional<E>() : std::optional(made.error());
    };
    EXPECT_EQ(error(""), E::invalidBootstrap);
    EXPECT_EQ(error(std::string(100001, 'x')), E::invalidBootstrap);
    EXPECT_EQ(error(std::string("a\0b", 3)), E::invalidBootstrap);
    EXPECT_EQ(error(std::string(100000, 'x')), std::nullopt);
}

TEST(ServerTerminalInvocationTest, InstalledClientAcceptsTheOverrides) {
    if (::access(SSHInvocation::executable, X_OK) != 0) GTEST_SKIP() << "ssh is not installed";
    auto terminal = ServerTerminalInvocation::make(everything(), "echo hi", std::nullopt);
    ASSERT_TRUE(terminal);
    Args args{"-G", "-F", "/dev/null"};
    const Args vector = terminal->arguments();
    args.insert(args.end(), vector.begin(), vector.end());
    std::string error;
    EXPECT_EQ(test::runToEnd(SSHInvocation::executable, args, &error), 0) << error;
}

TEST(ServerTerminalInvocationTest, EnvironmentForTheTerminal) {
    auto terminal = *ServerTerminalInvocation::make(bare(), "b", std::nullopt);
    SSHInvocation::Environment base{{"PATH", "/bin"},       {"TERM", "dumb"},          {"COLORTERM", "no"},
                                    {"ZDOTDIR", "/z"},      {"ZORVIK_TERMINAL_DIR", "/t"}, {"ZORVIK_NO_INTEGRATION", "1"},
                                    {"SSH_ASKPASS", "/a"},  {"SSH_ASKPASS_REQUIRE", "force"}, {"SSH_ASKPASS_PROMPT", "x"},
                                    {"ZVIK_ASKPASS_SOCKET", "/s"}, {"ZVIK_ASKPASS_TOKEN", "t"}};
    const SSHInvocation::Environment expected{
        {"PATH", "/bin"}, {"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"LANG", "de_DE.UTF-8"}};
    EXPECT_EQ(terminal.environment(base), expected);
    base["LANG"] = "";
    EXPECT_EQ(terminal.environment(base).at("LANG"), "");
    // ssh runs the jump hosts' proxy command, quoted for sh, with the user's shell.
    base["SHELL"] = "/usr/bin/fish";
    EXPECT_EQ(terminal.environment(base).at("SHELL"), "/usr/bin/fish");
    EXPECT_EQ(ServerTerminalInvocation::make(everything(), "b", std::nullopt)->environment(base).at("SHELL"), "/bin/sh");
}

}  // namespace
}  // namespace zorvik::remotefs
