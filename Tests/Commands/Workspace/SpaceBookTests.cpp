#include "Commands/Workspace/SpaceBook.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Paths/FSPath.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

using fileops::VolumeKey;
constexpr std::int64_t GiB = 1LL << 30;
constexpr auto maxBytes = std::numeric_limits<std::int64_t>::max();

VolumeKey volumeAt(std::string mountPoint) {
    VolumeKey key;
    key.absolutePath = std::move(mountPoint);
    return key;
}

TEST(SpaceBook, ConditionalBookingSubtractsOutstandingBookings) {
    SpaceBook book([](const std::string&) { return std::nullopt; });
    const VolumeKey a = volumeAt("/a"), b = volumeAt("/b");

    auto first = book.reserve(3 * GiB, a, 5 * GiB, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(book.outstanding(a), 3 * GiB);
    EXPECT_EQ(book.reserve(3 * GiB, a, 5 * GiB, 0).error(), SpaceShortage(3 * GiB, 2 * GiB));
    EXPECT_EQ(book.outstanding(a), 3 * GiB);  // the refusal booked nothing
    EXPECT_EQ(book.outstanding(b), 0);
    EXPECT_TRUE(book.reserve(3 * GiB, b, 5 * GiB, 0));  // other volumes do not count

    // The margin must stay free but is not booked.
    EXPECT_FALSE(book.reserve(1 * GiB, a, 5 * GiB, 2 * GiB));
    auto withMargin = book.reserve(1 * GiB, a, 5 * GiB, 1 * GiB);
    ASSERT_TRUE(withMargin);
    EXPECT_EQ(book.outstanding(a), 4 * GiB);

    book.release(*first);
    book.release(*first);
    EXPECT_EQ(book.outstanding(a), 1 * GiB);
    book.release(*withMargin);
    EXPECT_EQ(book.outstanding(a), 0);
}

TEST(SpaceBook, EdgeAmounts) {
    SpaceBook book([](const std::string&) { return std::nullopt; });
    const VolumeKey v = volumeAt("/v");
    struct Case {
        std::int64_t bytes, free, margin;
        bool booked;
        std::int64_t needed, available;  // of the refusal
    };
    const std::vector<Case> cases{
        {0, 0, 0, true, 0, 0},
        {0, -5, 0, true, 0, 0},
        {1, -5, 0, false, 1, 0},
        {maxBytes, maxBytes, 1, true, 0, 0},  // the sum saturates and the whole range is free
        {maxBytes, maxBytes - 1, 1, false, maxBytes, maxBytes - 1},
        {maxBytes - 1, maxBytes, 1, true, 0, 0},
    };
    for (const auto& c : cases) {
        auto token = book.reserve(c.bytes, v, c.free, c.margin);
        EXPECT_EQ(token.has_value(), c.booked) << c.bytes << " " << c.free << " " << c.margin;
        if (token) {
            book.release(*token);
        } else {
            EXPECT_EQ(token.error(), SpaceShortage(c.needed, c.available));
        }
    }
    const auto overflowing = book.reserve(5, v, maxBytes - 1, maxBytes);
    ASSERT_FALSE(overflowing);
    EXPECT_EQ(overflowing.error().needed, maxBytes);

    book.reserve(-7, v);
    EXPECT_EQ(book.outstanding(v), 0);
    book.reserve(maxBytes, v);
    book.reserve(maxBytes, v);
    EXPECT_EQ(book.outstanding(v), maxBytes);
}

TEST(SpaceBook, VolumesOfPaths) {
    std::vector<std::string> asked;
    SpaceBook mapped([&](const std::string& p) {
        asked.push_back(p);
        return std::optional(volumeAt("/"));
    });
    EXPECT_EQ(mapped.volume(filekitcore::FSPath::local("/home/a")), volumeAt("/"));
    EXPECT_FALSE(mapped.volume(filekitcore::FSPath(filekitcore::FSEndpoint::sftp(filekitcore::SFTPConnectionID()), "/x")));
    EXPECT_FALSE(mapped.volume(filekitcore::FSPath(filekitcore::FSEndpoint::archive(filekitcore::ArchiveID()), "/x")));
    EXPECT_EQ(asked, std::vector<std::string>{"/home/a"});

    platform::testing::TempFolder temp;
    std::filesystem::create_directories(temp.path() / "a" / "b");
    // The lookup's time limit runs on a clock the test does not move: a busy machine cannot make
    // the lookup of a local folder count as hung.
    filekitcore::ManualClock still;
    SpaceBook system([&](const std::string& p) { return SpaceBook::systemVolume(p, still); });
    const auto top = system.volumeOfPOSIX(temp.path().string());
    ASSERT_TRUE(top);
    EXPECT_EQ(system.volume(filekitcore::FSPath::local((temp.path() / "a" / "b").string())), top);
    EXPECT_TRUE(top->absolutePath.starts_with("/"));
    EXPECT_TRUE(top->relativePath.empty());
    EXPECT_FALSE(SpaceBook::systemVolume((temp.path() / "missing").string(), still));
}

}  // namespace
}  // namespace zorvik::commands
