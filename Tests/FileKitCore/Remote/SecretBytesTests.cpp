// Secrets: their sizes, the clamped fill, the wipe before the buffer is freed, and that they never print.

#include "FileKitCore/Remote/SecretBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace zorvik::filekitcore {
namespace ZORVIK_UNITY_ID {

std::vector<std::uint8_t> lastWipe;
void recordWipe(const std::uint8_t* buffer, std::size_t size) { lastWipe.assign(buffer, buffer + size); }

TEST(SecretBytesTest, CopiesAndSizes) {
    const std::string text = "hunter2";
    auto secret = SecretBytes::copying({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    EXPECT_EQ(secret->count(), 7);
    EXPECT_EQ(secret->capacity(), 7);
    EXPECT_EQ(secret->withUnsafeBytes([](std::span<const std::uint8_t> b) { return std::string(b.begin(), b.end()); }),
              text);
    auto empty = SecretBytes::copying({});
    EXPECT_EQ(empty->count(), 0);
    EXPECT_EQ(empty->capacity(), 1);
}

TEST(SecretBytesTest, FillIsClampedToItsSpan) {
    const struct {
        std::int64_t asked, returned, count, capacity;
        std::size_t span;
    } cases[] = {{0, 5, 0, 1, 0}, {-3, 1, 0, 1, 0}, {1, 1, 1, 1, 1}, {8, 9, 8, 8, 8}, {8, -1, 0, 8, 8}, {8, 3, 3, 8, 8}};
    for (const auto& c : cases) {
        std::size_t seen = 99;
        auto secret = SecretBytes::filled(c.asked, [&](std::span<std::uint8_t> span) {
            seen = span.size();
            std::fill(span.begin(), span.end(), 'x');
            return c.returned;
        });
        EXPECT_EQ(seen, c.span) << c.asked;
        EXPECT_EQ(secret->count(), c.count) << c.asked;
        EXPECT_EQ(secret->capacity(), c.capacity) << c.asked;
    }
}

TEST(SecretBytesTest, WipedWhenTheLastReferenceGoes) {
    SecretBytes::setWipeObserverForTesting(recordWipe);
    lastWipe.clear();
    {
        auto secret = SecretBytes::filled(16, [](std::span<std::uint8_t> span) {
            std::fill(span.begin(), span.end(), 0xAB);
            return 16;
        });
        auto shared = secret;
        secret.reset();
        EXPECT_TRUE(lastWipe.empty());  // still referenced
    }
    SecretBytes::setWipeObserverForTesting(nullptr);
    EXPECT_EQ(lastWipe, std::vector<std::uint8_t>(16, 0));
}

TEST(SecretBytesTest, NeverPrintsItsBytes) {
    auto secret = SecretBytes::copying({reinterpret_cast<const std::uint8_t*>("pw"), 2});
    std::ostringstream out;
    out << *secret;
    EXPECT_EQ(out.str(), "<redacted>");
    EXPECT_EQ(fmt::format("{}", *secret), "<redacted>");
}

}  // namespace
}  // namespace zorvik::filekitcore
