#include "Platform/InstanceSocket/InstanceFrame.h"

#include <gtest/gtest.h>

using namespace zorvik::platform;

namespace ZORVIK_UNITY_ID {

TEST(InstanceFrameTest, FileURLsCarryAnyPathBytes) {
    EXPECT_EQ(fileURL("/a/b c", false), "file:///a/b%20c");
    EXPECT_EQ(fileURL("/a", true), "file:///a/");
    EXPECT_EQ(fileURL("/", true), "file:///");
    EXPECT_EQ(fileURL("/%#?\xff\n~._-", false), "file:///%25%23%3F%FF%0A~._-");
    for (const std::string path : {"/a/b c", "/%#?\xff\n", "/\xc3\xa4/x", "/"})
        EXPECT_EQ(pathOfFileURL(fileURL(path, false)), path);
    for (const char* bad : {"file://host/x", "zorvik://list?id=1", "file:///a%2", "file:///a%zz", "/a"})
        EXPECT_EQ(pathOfFileURL(bad), std::nullopt) << bad;
}

TEST(InstanceFrameTest, RequestsAreLengthPrefixedJSON) {
    const std::vector<std::string> urls{"file:///a/", "zorvik://list?id=00&side=other"};
    const auto frame = encodeInstanceRequest(urls);
    ASSERT_TRUE(frame);
    const std::string json = frame->substr(4);
    EXPECT_EQ(json, R"({"v":1,"urls":["file:///a/","zorvik://list?id=00&side=other"]})");
    EXPECT_EQ(frame->substr(0, 4), std::string({'\0', '\0', '\0', static_cast<char>(json.size())}));
    EXPECT_EQ(decodeInstanceRequest(json), urls);
    EXPECT_EQ(decodeInstanceRequest(R"({"v":1,"urls":[]})"), std::vector<std::string>{});

    for (const char* bad : {"", "[]", R"({"v":2,"urls":[]})", R"({"urls":[]})", R"({"v":1,"urls":[1]})",
                            R"({"v":1,"urls":"x"})", R"({"v":1,"urls":[)"})
        EXPECT_EQ(decodeInstanceRequest(bad), std::nullopt) << bad;
    EXPECT_EQ(encodeInstanceRequest({std::string(maxInstanceRequestBytes, 'x')}), std::nullopt);
}

}  // namespace
