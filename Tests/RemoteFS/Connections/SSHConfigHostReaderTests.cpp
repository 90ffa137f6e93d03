// The ssh configuration host reader on real files in a temporary folder: words and aliases,
// Include with its folders, order, loops and limits, unreadable and oversized files.

#include "RemoteFS/Connections/SSHConfigHostReader.h"

#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

class SSHConfigHostReaderTests : public ::testing::Test {
protected:
    test::TempFolder temp;
    int reads = 0;

    SSHConfigHostReader reader() {
        auto files = SSHConfigHostReader::Files::system();
        files.homeDirectory = [this] { return temp / "home"; };
        files.read = [this, read = files.read](const std::string& path, std::int64_t maxBytes) {
            ++reads;
            return read(path, maxBytes);
        };
        return SSHConfigHostReader(files);
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = temp / name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::vector<std::string> aliases(const SSHConfigHostList& list) {
        std::vector<std::string> out;
        for (const auto& host : list.hosts) {
            EXPECT_FALSE(host.resolved);
            out.push_back(host.alias);
        }
        return out;
    }
};

TEST_F(SSHConfigHostReaderTests, TokensSplitAsSSHDoes) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"  Host web db", {"Host", "web", "db"}},
        {"HOST=upper", {"HOST", "upper"}},
        {"Host = a\tb", {"Host", "a", "b"}},
        {"Host \"two words\" x", {"Host", "two words", "x"}},
        {"Host \"open", {"Host", "open"}},
        {"Host \"\"", {"Host", ""}},
        {"Host \"q\"r", {"Host", "q", "r"}},
        {"Host a#b #rest", {"Host", "a#b"}},
        {"# comment", {}},
        {"   ", {}},
    };
    for (const auto& [line, words] : cases) EXPECT_EQ(SSHConfigHostReader::tokens(line), words) << line;
}

TEST_F(SSHConfigHostReaderTests, AliasesInOrderOnceAndOnlyUsableOnes) {
    const std::string config = write("config",
                                     "Host web db *.pattern\r\n"
                                     "  HostName ignored\n"
                                     "HOST=upper\n"
                                     "Host \"with space\" !neg plain -dash a#b #rest\n"
                                     "Host " + std::string(253, 'a') + " " + std::string(254, 'b') + "\n"
                                     "Host db wild? sh$ell user@host bad\xFF\n");
    const auto list = reader().hosts(config);
    EXPECT_EQ(aliases(list), (std::vector<std::string>{"web", "db", "upper", "plain", "a#b", std::string(253, 'a')}));
    EXPECT_FALSE(list.truncated);
    EXPECT_TRUE(list.unreadableFiles.empty());
}

TEST_F(SSHConfigHostReaderTests, IncludesFollowTheTopFolderByteOrderAndSkipMatchBlocks) {
    write("conf.d/b.conf", "Host from-b\n");
    write("conf.d/a.conf", "Host from-a\nInclude nested/*.conf\n");
    write("nested/deep.conf", "Host from-nested\n");
    write("home/extra", "Host from-home\n");
    write("other/far.conf", "Host far\nInclude nested/deep.conf\n");
    const std::string config = write("config",
                                     "Host first\n"
                                     "Include conf.d/*.conf ~/extra %d/x ${HOME}/y missing/*.conf\n"
                                     "Match host x\n"
                                     "Include other/*.conf\n"
                                     "Host after\n"
                                     "Include " + (temp / "other/far.conf") + "\n");
    const auto list = reader().hosts(config);
    EXPECT_EQ(aliases(list), (std::vector<std::string>{"first", "from-a", "from-nested", "from-b", "from-home", "after", "far"}));
    EXPECT_FALSE(list.truncated);
}

TEST_F(SSHConfigHostReaderTests, AFileThatIncludesItselfStopsAtTheDepthLimit) {
    const std::string config = write("config", "Host loop\nInclude config\n");
    const auto list = reader().hosts(config);
    EXPECT_EQ(aliases(list), std::vector<std::string>{"loop"});
    EXPECT_TRUE(list.truncated);
    EXPECT_EQ(reads, 9);  // levels 0 to 8
}

TEST_F(SSHConfigHostReaderTests, TheSixtyFifthFileIsNotRead) {
    std::string top = "Include parts/*\n";
    for (int i = 0; i < 70; ++i) write("parts/" + std::to_string(1000 + i), "Host h" + std::to_string(1000 + i) + "\n");
    const auto list = reader().hosts(write("config", top));
    EXPECT_EQ(list.hosts.size(), 63u);  // the top file and 63 included ones
    EXPECT_EQ(list.hosts.back().alias, "h1062");
    EXPECT_TRUE(list.truncated);
    EXPECT_EQ(reads, 64);
}

TEST_F(SSHConfigHostReaderTests, MissingFoldersFifosAndUnreadableIncludes) {
    EXPECT_EQ(reader().hosts(temp / "nothing"), SSHConfigHostList{});
    std::filesystem::create_directories(temp / "folder");
    EXPECT_EQ(reader().hosts(temp / "folder"), (SSHConfigHostList{{}, false, {temp / "folder"}}));
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(SSHConfigHostReader::readFile(temp / "fifo", 100), SSHConfigHostReader::FileRead{{SSHConfigHostReader::FileRead::Unreadable{EISDIR}}});
    std::filesystem::create_directories(temp / "inc.d/sub");
    const auto list = reader().hosts(write("config", "Include fifo inc.d/*\nHost still\n"));
    EXPECT_EQ(aliases(list), std::vector<std::string>{"still"});
    EXPECT_EQ(list.unreadableFiles, (std::vector<std::string>{temp / "fifo", temp / "inc.d/sub"}));
    EXPECT_FALSE(list.truncated);
}

TEST_F(SSHConfigHostReaderTests, FileAndAliasLimits) {
    std::string exact = "Host exact\n";
    exact += std::string(RemoteFSLimits::maxSSHConfigBytes - exact.size() - 1, '#') + "\n";
    EXPECT_EQ(aliases(reader().hosts(write("exact", exact))), std::vector<std::string>{"exact"});
    const auto tooLarge = reader().hosts(write("large", exact + "x"));
    EXPECT_TRUE(tooLarge.hosts.empty());
    EXPECT_TRUE(tooLarge.truncated);

    std::string many;
    for (int i = 0; i < 512; ++i) many += "Host a" + std::to_string(i) + "\n";
    auto full = reader().hosts(write("full", many));
    EXPECT_EQ(full.hosts.size(), 512u);
    EXPECT_FALSE(full.truncated);
    full = reader().hosts(write("full", many + "Host a7\n"));  // a repeat of a listed alias
    EXPECT_EQ(full.hosts.size(), 512u);
    EXPECT_TRUE(full.truncated);
}

TEST_F(SSHConfigHostReaderTests, OffTheCallersThreadGivesTheSameList) {
    const std::string config = write("config", "Host one two\n");
    EXPECT_EQ(reader().hostsOffMain(config), reader().hosts(config));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
