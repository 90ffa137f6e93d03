#include "LocalFS/LocalFS.h"

#include <gtest/gtest.h>

using namespace zorvik::filekitcore;
using namespace zorvik::localfs;

TEST(LocalFSCore, FixedAnswers) {
    LocalFS fs(nullptr);
    EXPECT_EQ(fs.scheme(), "file");
    EXPECT_EQ(fs.commitStrategy(), CommitStrategy::tempThenSwap);
    EXPECT_EQ(fs.batchSize, 2000);
    auto link = fs.readLink(FSPath::local("/tmp"));
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().errnoValue(), ENOTSUP);
}
