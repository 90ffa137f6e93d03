#include "NetShares/ShareListing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <chrono>
#include <thread>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zorvik::filekitcore::ManualClock;
using zorvik::filekitcore::SecretBytes;
using zorvik::netshares::MountedShare;
using zorvik::netshares::ProcessOutcome;
using zorvik::netshares::ShareListOffer;
using zorvik::netshares::SmbclientShareLister;

std::shared_ptr<const SecretBytes> secret(std::string_view text) {
    return SecretBytes::copying(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string textOf(const SecretBytes& bytes) { return std::string(bytes.bytes().begin(), bytes.bytes().end()); }

std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder with a stand-in for the tool, written as a shell script.
struct FakeTool {
    FakeTool() {
        char pattern[] = "/tmp/zorvik-smbclient-XXXXXX";
        folder = ::mkdtemp(pattern);
    }
    ~FakeTool() { fs::remove_all(folder); }
    std::string write(const std::string& body) {
        const fs::path path = folder / "smbclient";
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    fs::path folder;
};

TEST(SmbclientShareLister, ArgumentsTable) {
    using Args = std::vector<std::string>;
    struct Case {
        std::string host, user;
        std::optional<Args> args;
    };
    const std::vector<Case> cases = {
        {"nas", "alice", Args{"-g", "-L", "//nas", "-p", "445", "-A", "/dev/fd/3"}},
        {"nas.local", "CORP\\alice", Args{"-g", "-L", "//nas.local", "-p", "445", "-A", "/dev/fd/3"}},
        {"-oProxyCommand=x", "alice", std::nullopt},
        {"nas x", "alice", std::nullopt},
        {"nas/x", "alice", std::nullopt},
        {"user@nas", "alice", std::nullopt},
        {"nas:445", "alice", std::nullopt},
        {"nas\xE2\x80\xA8", "alice", std::nullopt},  // line separator
        {"nas\xC2\xA0", "alice", std::nullopt},      // no-break space
        {"nas\xE2\x80\x8B", "alice", std::nullopt},  // zero-width space
        {"nas", "", std::nullopt},
        {"", "alice", std::nullopt},
        {"nas", "al:ice", std::nullopt},
        {"nas", "al\nice", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SmbclientShareLister::arguments(c.host, c.user, 445, true), c.args) << c.host << " " << c.user;
    EXPECT_EQ(SmbclientShareLister::arguments("nas", "alice", 1445, false),
              (Args{"-g", "-L", "//nas", "-p", "1445", "-A", "/dev/fd/3", "-N"}));
}

TEST(SmbclientShareLister, CredentialsText) {
    EXPECT_EQ(textOf(*SmbclientShareLister::credentials("CORP\\alice", secret("p w;%").get())),
              "username = alice\ndomain = CORP\npassword = p w;%\n");
    EXPECT_EQ(textOf(*SmbclientShareLister::credentials("bob", nullptr)), "username = bob\n");
    // Values that would break the lines, and names the tool would split, are refused.
    EXPECT_EQ(SmbclientShareLister::credentials("bob", secret("a\nusername = root").get()), nullptr);
    EXPECT_EQ(SmbclientShareLister::credentials("b%ob", nullptr), nullptr);
    EXPECT_EQ(SmbclientShareLister::credentials("CORP;", nullptr), nullptr);
}

TEST(SmbclientShareLister, ParseTable) {
    const std::string output =
        "Disk|Public|Shared files\n"
        "IPC|IPC$|IPC Service\n"
        "Disk|ADMIN$|Remote Admin\r\n"
        "Disk|C$|\n"
        "Printer|laser|\n"
        "Disk|Team  Disk|a|comment with |bars|\r"
        "Disk|Caf\xC3\xA9\n"
        "Disk|bad\xFF" "name|x\n"
        "Disk||empty\n"
        "Disk|Public|twice\n"
        "Server|NAS|\n";
    EXPECT_EQ(SmbclientShareLister::parse(output),
              (std::vector<std::string>{"Public", "Team  Disk", "Caf\xC3\xA9", "bad\xFF" "name", "Public"}));
    EXPECT_TRUE(SmbclientShareLister::parse("").empty());
}

TEST(SmbclientShareLister, SharesThroughTheRunner) {
    std::vector<std::vector<std::string>> calls;
    std::string credentialsSeen;
    SmbclientShareLister lister([](const std::string&, const std::string&) { return secret("pw"); });
    lister.run = [&](const std::string& program, const std::vector<std::string>& args, const SecretBytes& credentials,
                     const SecretBytes* password, zorvik::filekitcore::ClockDuration deadline) {
        EXPECT_EQ(program, "/usr/bin/smbclient");
        EXPECT_EQ(deadline, 10s);
        EXPECT_EQ(password, nullptr);
        calls.push_back(args);
        credentialsSeen = textOf(credentials);
        return ProcessOutcome{0, "Disk|Public|\nIPC|IPC$|\n", false};
    };
    EXPECT_EQ(lister.shares("nas", "alice"), (std::vector<std::string>{"Public"}));
    EXPECT_EQ(credentialsSeen, "username = alice\npassword = pw\n");
    EXPECT_EQ(lister.shares("-oProxyCommand=x", "alice"), std::nullopt);
    EXPECT_EQ(calls.size(), 1u);
    lister.run = [](auto&&...) { return ProcessOutcome{0, "", false}; };
    EXPECT_EQ(lister.shares("nas", "alice"), std::vector<std::string>{});
    lister.run = [](auto&&...) { return ProcessOutcome{1, "Disk|Public|\n", false}; };
    EXPECT_EQ(lister.shares("nas", "alice"), std::nullopt);
    lister.run = [](auto&&...) { return ProcessOutcome{0, "Disk|Public|\n", true}; };
    EXPECT_EQ(lister.shares("nas", "alice"), std::nullopt);
}

TEST(SmbclientShareLister, TheToolGetsItsCredentialsOnlyThroughDescriptorThree) {
    FakeTool tool;
    const auto out = tool.folder;
    const std::string program = tool.write(
        "cat /dev/fd/3 > '" + (out / "credentials").string() + "'\n"
        "printf '%s\\n' \"$@\" > '" + (out / "arguments").string() + "'\n"
        "env > '" + (out / "environment").string() + "'\n"
        "ls /proc/self/fd > '" + (out / "descriptors").string() + "'\n"
        "echo \"pgid=$(ps -o pgid= -p $$ | tr -d ' ') pid=$$\" > '" + (out / "group").string() + "'\n"
        "printf 'Disk|Public|x\\nIPC|IPC$|y\\n'\n");
    SmbclientShareLister lister([](const std::string&, const std::string&) { return secret("s3cret"); });
    lister.program = program;
    lister.port = 1445;
    EXPECT_EQ(lister.shares("nas", "CORP;alice"), (std::vector<std::string>{"Public"}));
    EXPECT_EQ(fileText(out / "credentials"), "username = alice\ndomain = CORP\npassword = s3cret\n");
    const std::string arguments = fileText(out / "arguments");
    EXPECT_EQ(arguments, "-g\n-L\n//nas\n-p\n1445\n-A\n/dev/fd/3\n");
    EXPECT_EQ(arguments.find("s3cret"), std::string::npos);
    const std::string environment = fileText(out / "environment");
    EXPECT_NE(environment.find("LANG=C\n"), std::string::npos);
    EXPECT_EQ(environment.find("s3cret"), std::string::npos);
    EXPECT_EQ(environment.find("HOME="), std::string::npos);
    // No descriptor of this process leaks into the tool: 0 to 3 and the folder ls reads.
    EXPECT_EQ(fileText(out / "descriptors"), "0\n1\n2\n3\n4\n");
    if (const std::string group = fileText(out / "group"); group.find("pgid= ") == std::string::npos && !group.empty()) {
        const auto pgid = group.substr(5, group.find(' ') - 5);
        EXPECT_EQ(group.substr(group.find("pid=") + 4), pgid + "\n") << "the tool leads a process group of its own";
    }
}

TEST(SmbclientShareLister, APasswordBeginningWithABlankGoesAloneOnDescriptorFour) {
    FakeTool tool;
    const auto out = tool.folder;
    const std::string program = tool.write(
        "cat /dev/fd/3 > '" + (out / "credentials").string() + "'\n"
        "cat /dev/fd/$PASSWD_FD > '" + (out / "password").string() + "'\n"
        "printf '%s\\n' \"$@\" > '" + (out / "arguments").string() + "'\n"
        "ls /proc/self/fd > '" + (out / "descriptors").string() + "'\n"
        "printf 'Disk|Public|x\\n'\n");
    std::string password = " \ts3cret ";
    SmbclientShareLister lister([&](const std::string&, const std::string&) { return secret(password); });
    lister.program = program;
    EXPECT_EQ(lister.shares("nas", "CORP;alice"), (std::vector<std::string>{"Public"}));
    EXPECT_EQ(fileText(out / "credentials"), "username = alice\ndomain = CORP\n");
    EXPECT_EQ(fileText(out / "password"), " \ts3cret ");
    EXPECT_EQ(fileText(out / "arguments"), "-g\n-L\n//nas\n-p\n445\n-A\n/dev/fd/3\n");
    EXPECT_EQ(fileText(out / "descriptors"), "0\n1\n2\n3\n4\n5\n");

    // The same checks as in the credentials text; past what the tool reads from the descriptor,
    // refused before the tool runs.
    for (const std::string& refused : {std::string(" a\nb"), " " + std::string(128, 'x')}) {
        fs::remove(out / "password");
        password = refused;
        EXPECT_EQ(lister.shares("nas", "alice"), std::nullopt) << refused.size();
        EXPECT_FALSE(fs::exists(out / "password"));
    }
    password = " " + std::string(127, 'x');
    EXPECT_EQ(lister.shares("nas", "alice"), (std::vector<std::string>{"Public"}));
    EXPECT_EQ(fileText(out / "password"), password);
}

TEST(SmbclientShareLister, AMissingToolGivesNoListing) {
    SmbclientShareLister lister(nullptr);
    lister.program = "/nonexistent/smbclient";
    EXPECT_EQ(lister.shares("nas", "alice"), std::nullopt);
}

// Runs the listing on a thread, moves the clock past the deadline and returns the answer. With
// `ready`, the clock moves only once the tool has made that file: a tool that ignores SIGTERM
// must have done so before the signal comes.
std::optional<std::vector<std::string>> listPastTheDeadline(const std::string& program, bool expectKill,
                                                            const fs::path& ready = {}) {
    ManualClock clock;
    SmbclientShareLister lister(nullptr, clock);
    lister.program = program;
    std::optional<std::vector<std::string>> result = std::vector<std::string>{"not answered"};
    std::thread listing([&] { result = lister.shares("nas", "alice"); });
    EXPECT_TRUE(clock.waitForSleeperUntil(clock.now() + 10s, 10s));
    if (!ready.empty()) {
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (!fs::exists(ready) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(fs::exists(ready)) << "the tool did not get ready";
    }
    clock.advance(10s);
    if (expectKill) {
        EXPECT_TRUE(clock.waitForSleeperUntil(clock.now() + 1s, 10s));
        clock.advance(1s);
    }
    listing.join();
    return result;
}

TEST(SmbclientShareLister, AToolIgnoringSIGTERMIsKilledOneSecondLater) {
    FakeTool tool;
    // Ignores SIGTERM and never ends by itself.
    const fs::path ready = tool.folder / "ready";
    const auto program = tool.write("trap '' TERM\n: > '" + ready.string() +
                                    "'\nprintf 'Disk|Public|\\n'\nwhile :; do sleep 1; done\n");
    EXPECT_EQ(listPastTheDeadline(program, true, ready), std::nullopt);
}

TEST(SmbclientShareLister, AGrandchildHoldingTheOutputNoLongerHangsTheListing) {
    FakeTool tool;
    // Exits at once, but a background child ignoring SIGTERM keeps the output pipe open.
    const fs::path ready = tool.folder / "ready";
    const auto program = tool.write("(trap '' TERM; : > '" + ready.string() +
                                    "'; exec sleep 1000) &\nprintf 'Disk|Public|\\n'\nexit 0\n");
    EXPECT_EQ(listPastTheDeadline(program, true, ready), std::nullopt);
}

TEST(ShareListOffer, OfferedForTheSameAccountOnTheSameServer) {
    const auto resolver = [](const std::string& host) -> std::set<std::string> {
        if (host == "nas" || host == "10.0.0.5") return {"10.0.0.5"};
        return {};
    };
    const MountedShare guest{"/m/1", "//nas/public", 0, 0, std::nullopt, "nas", "public"};
    const MountedShare bob{"/m/2", "//bob@nas/home", 0, 0, "bob", "nas", "home"};
    const MountedShare alice{"/m/3", "//CORP;Alice@10.0.0.5/team", 0, 0, "CORP;Alice", "10.0.0.5", "team"};
    EXPECT_FALSE(ShareListOffer::isOffered({}, "nas", "alice", resolver));
    EXPECT_FALSE(ShareListOffer::isOffered({guest, bob}, "nas", "alice", resolver));
    EXPECT_FALSE(ShareListOffer::isOffered({guest}, "nas", "", resolver));
    EXPECT_FALSE(ShareListOffer::isOffered({alice}, "", "CORP\\alice", resolver));
    EXPECT_TRUE(ShareListOffer::isOffered({guest, alice}, "nas", " corp\\ALICE", resolver));
    EXPECT_TRUE(ShareListOffer::isOffered({bob}, "NAS.", "bob", resolver));
}

}  // namespace ZORVIK_UNITY_ID
