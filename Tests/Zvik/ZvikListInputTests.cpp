#include "Platform/TempFolder.h"
#include "Zvik/ZvikListInput.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace zorvik::zvik;

namespace ZORVIK_UNITY_ID {

class ZvikListInputTest : public ::testing::Test {
protected:
    ZvikListInputTest() {
        std::signal(SIGPIPE, SIG_IGN);  // the reader stops early on input beyond the cap
        w = (temp.path() / "w").string();
        std::filesystem::create_directories(w);
    }

    void touch(const std::string& relative) {
        const auto path = std::filesystem::path(w) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path).put('x');
    }

    // Reads `input` through a pipe fed by a writer thread, with the working directory /w.
    std::expected<ZvikList, ZvikListInput::Failure> read(const std::string& input, bool nul = false,
                                                         std::optional<std::string> cwd = std::nullopt) {
        if (!cwd) cwd = w;
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        std::jthread writer([&input, fd = fds[1]] {
            std::string_view rest = input;
            while (!rest.empty()) {
                const ssize_t n = ::write(fd, rest.data(), rest.size());
                if (n <= 0) break;  // the reader stopped early and closed its end
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
            ::close(fd);
        });
        askedForDirectory = 0;
        auto result = ZvikListInput::read(fds[0], nul, [&] {
            ++askedForDirectory;
            return cwd;
        });
        ::close(fds[0]);
        return result;
    }

    ZvikList paths(std::vector<std::string> p, bool truncated = false) { return ZvikList{std::move(p), truncated}; }

    zorvik::platform::testing::TempFolder temp;
    std::string w;
    int askedForDirectory = 0;
};

TEST_F(ZvikListInputTest, LinesBecomeAbsolutePaths) {
    touch("a");
    touch("b");
    EXPECT_EQ(read("a\nb\n"), paths({w + "/a", w + "/b"}));
    EXPECT_EQ(read("\n\na\n\n\nb"), paths({w + "/a", w + "/b"}));
    EXPECT_EQ(read("./x\n.\n..\n"), paths({w + "/x", ".", ".."}));
    EXPECT_EQ(read("a b\nc\n", true), paths({w + "/a b\nc\n"}));
    EXPECT_EQ(read(std::string("a\0b\nc\0", 6), true), paths({w + "/a", w + "/b\nc"}));
    // In line mode a line holding a NUL is skipped whole; other bytes pass unchanged.
    EXPECT_EQ(read(std::string("a\0b\n/\xff\xfe\n", 8)), paths({"/\xff\xfe"}));
}

TEST_F(ZvikListInputTest, ACarriageReturnIsDroppedUnlessTheNameHasOne) {
    touch("name");
    EXPECT_EQ(read("name\r\n"), paths({w + "/name"}));
    touch("odd\r");
    EXPECT_EQ(read("odd\r\n"), paths({w + "/odd\r"}));
    EXPECT_EQ(read("\r\n\r\n"), paths({}));
}

TEST_F(ZvikListInputTest, PositionSuffixesAreCutWhenTheShorterNameExists) {
    EXPECT_EQ(read("src/main.c:12:5\n"), paths({w + "/src/main.c:12:5"}));
    touch("src/main.c:12");
    EXPECT_EQ(read("src/main.c:12:5\n"), paths({w + "/src/main.c:12"}));
    touch("src/main.c");
    EXPECT_EQ(read("src/main.c:12:5\nsrc/main.c:7\n"), paths({w + "/src/main.c", w + "/src/main.c"}));

    using Cuts = std::vector<std::string>;
    EXPECT_EQ(ZvikListInput::lineSuffixCuts("main.c:12:5"), (Cuts{"main.c", "main.c:12"}));
    EXPECT_EQ(ZvikListInput::lineSuffixCuts("main.c:12"), Cuts{"main.c"});
    EXPECT_EQ(ZvikListInput::lineSuffixCuts(":12:5"), Cuts{":12"});
    EXPECT_EQ(ZvikListInput::lineSuffixCuts("12:5"), Cuts{"12"});
    for (const char* none : {"a:b", "main.c:", "12:5:x", "123", ":5", "main.c"})
        EXPECT_EQ(ZvikListInput::lineSuffixCuts(none), Cuts{}) << none;
}

TEST_F(ZvikListInputTest, ParentPiecesGoThroughTheFileSystem) {
    std::filesystem::create_directories(w + "/x");
    const std::string realW = std::filesystem::canonical(w).string();
    const std::string realParent = std::filesystem::canonical(temp.path()).string();
    EXPECT_EQ(read("x/..\n"), paths({realW}));
    EXPECT_EQ(read("../x\n"), paths({realParent + "/x"}));
    std::filesystem::remove(w + "/x");
    EXPECT_EQ(read("x/..\n"), paths({"x/.."}));
}

TEST_F(ZvikListInputTest, ATrailingSlashFollowsALinkToItsFolder) {
    const auto data = temp.path() / "data/f";
    std::filesystem::create_directories(data);
    std::filesystem::create_directory_symlink(data, w + "/l");
    EXPECT_EQ(read("l\nl/\n"), paths({w + "/l", std::filesystem::canonical(data).string()}));
}

TEST_F(ZvikListInputTest, EntryLimitCutsTheList) {
    std::string lines;
    for (int i = 0; i < 50000; ++i) lines += "/p" + std::to_string(i) + "\n";
    auto exact = read(lines);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->paths.size(), 50000u);
    EXPECT_FALSE(exact->truncated);
    auto over = read(lines + "/last\n");
    ASSERT_TRUE(over);
    EXPECT_EQ(over->paths.size(), 50000u);
    EXPECT_TRUE(over->truncated);
    EXPECT_EQ(over->paths.back(), "/p49999");
}

TEST_F(ZvikListInputTest, InputBeyondSixteenMebibytesIsCutAtALineEnd) {
    // Lines of 4,000 bytes: 16 MiB hold 4,194 whole ones and part of the next, which is dropped.
    const std::string line = "/" + std::string(3998, 'q') + "\n";
    std::string input;
    while (input.size() < 17 * 1024 * 1024) input += line;
    const auto many = read(input);
    ASSERT_TRUE(many);
    EXPECT_TRUE(many->truncated);
    ASSERT_EQ(many->paths.size(), 4194u);
    EXPECT_EQ(many->paths.back().size(), 3999u);

    const auto oneLine = read(std::string(17 * 1024 * 1024, 'z'));
    ASSERT_TRUE(oneLine);
    EXPECT_EQ(oneLine->paths.size(), 0u);
    EXPECT_TRUE(oneLine->truncated);
}

TEST_F(ZvikListInputTest, TheWorkingDirectoryIsAskedOnceAndOnlyForRelativeEntries) {
    EXPECT_EQ(read("/a\n/b\n"), paths({"/a", "/b"}));
    EXPECT_EQ(askedForDirectory, 0);
    EXPECT_EQ(read("/a\nb\nc\n"), paths({"/a", w + "/b", w + "/c"}));
    EXPECT_EQ(askedForDirectory, 1);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "/a\nb\n", 5), 5);
    ::close(fds[1]);
    const auto failed = ZvikListInput::read(fds[0], false, [] { return std::optional<std::string>(); });
    ::close(fds[0]);
    EXPECT_EQ(failed, std::unexpected(ZvikListInput::Failure{ZvikListInput::Failure::Kind::noWorkingDirectory, 0}));
}

TEST_F(ZvikListInputTest, AReadErrorEndsTheRead) {
    const int fd = ::open(w.c_str(), O_RDONLY | O_DIRECTORY);
    const auto failed = ZvikListInput::read(fd, false, [] { return std::optional<std::string>("/"); });
    ::close(fd);
    EXPECT_EQ(failed, std::unexpected(ZvikListInput::Failure{ZvikListInput::Failure::Kind::readFailed, EISDIR}));
}

}  // namespace
