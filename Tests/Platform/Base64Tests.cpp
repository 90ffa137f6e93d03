// Standard Base64: round trips of every padding length and the strict refusals.

#include "Platform/Base64.h"

#include <gtest/gtest.h>

namespace zorvik::platform {
namespace ZORVIK_UNITY_ID {

TEST(Base64Tests, RoundTripsAndRefusesAnythingNotCanonical) {
    const std::vector<std::pair<std::string, std::string>> known = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xFF\xFE\x00", 3), "//4A"}};
    for (const auto& [plain, encoded] : known) {
        const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
        EXPECT_EQ(base64Encode(bytes), encoded);
        EXPECT_EQ(base64Decode(encoded), bytes) << encoded;
    }
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zh==", "Zm9=", "Zg==Zg==", "Zm 9v", "Zm9v\n", "Zm-v", "=Zm9"})
        EXPECT_FALSE(base64Decode(bad)) << bad;
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::platform
