#include "AppShell/Lifecycle/ListInbox.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>

using namespace zorvik::appshell;
using Kind = ListInbox::Failure::Kind;

namespace ZORVIK_UNITY_ID {

const std::string name = "0123456789abcdef0123456789abcdef";

class ListInboxTest : public ::testing::Test {
protected:
    zorvik::platform::testing::TempFolder temp;
    std::filesystem::path inbox = temp.path() / "lists";
    uid_t owner = ::geteuid();

    void SetUp() override { ASSERT_EQ(::mkdir(inbox.c_str(), 0700), 0); }

    std::filesystem::path write(const std::string& data, mode_t mode = 0600, const std::string& file = name) {
        const auto path = inbox / file;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        ::fchmod(fd, mode);
        ::close(fd);
        return path;
    }
    std::expected<ZvikListPayload, ListInbox::Failure> take() { return ListInbox::takeNow(name, inbox, owner); }
};

std::optional<Kind> kindOf(const std::expected<ZvikListPayload, ListInbox::Failure>& result) {
    if (result) return std::nullopt;
    return result.error().kind;
}

std::string records(std::initializer_list<std::string> parts) {
    std::string data;
    for (const auto& part : parts) data += part + '\0';
    return data;
}

TEST_F(ListInboxTest, ParsesRecordsAndKeepsPathBytes) {
    struct Case {
        const char* what;
        std::string data;
        std::optional<ZvikListPayload> payload;  // none: unknownHeader
    };
    const std::vector<Case> cases{
        {"empty list", records({"v1 complete"}), ZvikListPayload{{}, 0, false}},
        {"cut record", records({"v1 complete", "/a", "b"}) + "/c", ZvikListPayload{{"/a"}, 1, true}},
        {"empty records", records({"v1 complete", "/a", "", "/b"}), ZvikListPayload{{"/a", "/b"}, 0, false}},
        {"not UTF-8 is a path", records({"v1 complete", "/a\xff", "/b"}), ZvikListPayload{{"/a\xff", "/b"}, 0, false}},
        {"truncated header", records({"v1 truncated", "/a", "/b", "/c"}), ZvikListPayload{{"/a", "/b", "/c"}, 0, true}},
        {"empty", "", std::nullopt},
        {"no NUL", "v1 complete", std::nullopt},
        {"other version", records({"v2 complete", "/a"}), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = ListInbox::parse(c.data, false);
        if (c.payload)
            EXPECT_EQ(parsed, *c.payload) << c.what;
        else
            EXPECT_EQ(kindOf(parsed), Kind::unknownHeader) << c.what;
    }
}

TEST_F(ListInboxTest, CapsPathsAndBytes) {
    std::string data = records({"v1 complete", "relative"});
    for (int i = 0; i < 50001; ++i) data += "/p" + std::to_string(i) + '\0';
    const auto many = ListInbox::parse(data, false);
    ASSERT_TRUE(many);
    EXPECT_EQ(many->paths.size(), 50000u);
    EXPECT_EQ(many->paths.back(), "/p49999");
    EXPECT_EQ(many->invalid, 1);
    EXPECT_TRUE(many->truncated);

    // 16 MiB + 1 byte: the record cut at the cap is dropped.
    std::string big = records({"v1 complete", "/first"});
    big += "/" + std::string(ListInbox::maxBytes + 1 - big.size() - 1, 'x');
    ASSERT_EQ(big.size(), ListInbox::maxBytes + 1);
    write(big);
    const auto taken = take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->paths, std::vector<std::string>{"/first"});
    EXPECT_TRUE(taken->truncated);
    EXPECT_FALSE(std::filesystem::exists(inbox / name));
}

TEST_F(ListInboxTest, TakesOnlyPrivateFilesAndOnlyOnce) {
    write(records({"v1 complete", "/a"}));
    EXPECT_EQ(take(), (ZvikListPayload{{"/a"}, 0, false}));
    EXPECT_EQ(kindOf(take()), Kind::notFound) << "single use";

    EXPECT_EQ(kindOf(ListInbox::takeNow("0123456789ABCDEF0123456789abcdef", inbox, owner)), Kind::badName);
    EXPECT_EQ(kindOf(ListInbox::takeNow(name.substr(1), inbox, owner)), Kind::badName);

    write(records({"v1 complete", "/a"}), 0644);
    EXPECT_EQ(kindOf(take()), Kind::notFound);
    EXPECT_FALSE(std::filesystem::exists(inbox / name)) << "a refused file is deleted";

    ASSERT_EQ(::mkfifo((inbox / name).c_str(), 0600), 0);
    EXPECT_EQ(kindOf(take()), Kind::notFound);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(inbox / name)));

    const auto target = write(records({"v1 complete", "/a"}), 0600, "target");
    std::filesystem::create_symlink(target, inbox / name);
    EXPECT_EQ(kindOf(take()), Kind::notFound);
    EXPECT_TRUE(std::filesystem::is_symlink(inbox / name)) << "a link is never followed nor removed";
    std::filesystem::remove(inbox / name);

    write(records({"v2 complete"}));
    EXPECT_EQ(kindOf(take()), Kind::unknownHeader);
    EXPECT_FALSE(std::filesystem::exists(inbox / name));

    write(records({"v1 complete", "/a"}));
    EXPECT_EQ(kindOf(ListInbox::takeNow(name, inbox, owner + 1)), Kind::folderNotPrivate);
}

TEST_F(ListInboxTest, AFolderThatIsNotPrivateIsRefused) {
    write(records({"v1 complete", "/a"}));
    ::chmod(inbox.c_str(), 0755);
    EXPECT_EQ(take(), std::unexpected(ListInbox::Failure{Kind::folderNotPrivate, inbox.string()}));
    EXPECT_EQ(ListInbox::sweep(std::chrono::seconds(0), inbox, std::chrono::system_clock::now() + std::chrono::hours(2),
                               owner),
              0);
    ::chmod(inbox.c_str(), 0700);

    const auto link = temp.path() / "link";
    std::filesystem::create_directory_symlink(inbox, link);
    EXPECT_EQ(kindOf(ListInbox::takeNow(name, link, owner)), Kind::folderNotPrivate);
    EXPECT_TRUE(std::filesystem::exists(inbox / name));
}

TEST_F(ListInboxTest, SweepRemovesOnlyOldListFiles) {
    const auto now = std::chrono::system_clock::now();
    const auto age = [&](const std::filesystem::path& path, int seconds) {
        const auto when = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() - seconds;
        const timeval times[2] = {{when, 0}, {when, 0}};
        ::lutimes(path.c_str(), times);
    };
    const std::string other = "fedcba9876543210fedcba9876543210";
    age(write("x", 0600, name), 3601);
    age(write("x", 0600, other), 3600);
    age(write("x", 0600, "." + other + ".tmp"), 3601);
    age(write("x", 0600, "notes.txt"), 99999);
    EXPECT_EQ(ListInbox::sweep(std::chrono::seconds(3600), inbox, now, owner), 2);
    EXPECT_FALSE(std::filesystem::exists(inbox / name));
    EXPECT_TRUE(std::filesystem::exists(inbox / other));
    EXPECT_FALSE(std::filesystem::exists(inbox / ("." + other + ".tmp")));
    EXPECT_TRUE(std::filesystem::exists(inbox / "notes.txt"));
}

}  // namespace ZORVIK_UNITY_ID
