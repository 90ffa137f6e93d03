#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"
#include "FileKitCore/TimestampRule.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zorvik::filekitcore;

TEST(TimestampRule, Rows) {
    struct Row {
        const char* rule;
        TimestampRule r;
        FileTimestamp a, b;
        bool same, aNewer, bNewer;
    };
    const auto coarse = TimestampRule::coarse(), exact = TimestampRule::exact(), local = TimestampRule::compareLocal();
    const std::vector<Row> rows = {
        {"coarse", coarse, {100, 0}, {102, 0}, true, false, false},
        {"coarse", coarse, {103, 0}, {100, 0}, false, true, false},
        {"coarse", coarse, {100, 900000000}, {100, 0}, true, false, false},
        {"coarse", coarse, {INT64_MAX, 0}, {0, 0}, false, true, false},
        {"exact", exact, {100, 500000000}, {100, 0}, false, true, false},
        {"exact", exact, {100, 5}, {100, 5}, true, false, false},
        {"exact", exact, {99, 999999999}, {100, 0}, false, false, true},
        {"compareLocal", local, {100, 500000000}, {100, 0}, true, false, false},
        {"compareLocal", local, {100, 500000000}, {100, 300000000}, false, true, false},
        {"compareLocal", local, {101, 0}, {100, 500000000}, false, true, false},
        {"exact before 1970", exact, {-1, 0}, {-1, 0}, false, false, false},
        {"coarse before 1970", coarse, {-5, 0}, {100, 0}, false, false, false},
        {"compareLocal before 1970", local, {100, 0}, {-100, 0}, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.rule << " " << row.a.seconds << "." << row.a.nanoseconds << " vs "
                                          << row.b.seconds << "." << row.b.nanoseconds);
        EXPECT_EQ(row.r.isSame(row.a, row.b), row.same);
        EXPECT_EQ(row.r.isSame(row.b, row.a), row.same);
        EXPECT_EQ(row.r.isStrictlyNewer(row.a, row.b), row.aNewer);
        EXPECT_EQ(row.r.isStrictlyNewer(row.b, row.a), row.bNewer);
    }
}

TEST(TimestampRule, AtMostOneRelationHolds) {
    const std::vector<FileTimestamp> times = {{-1, 0}, {0, 0}, {0, 1}, {1, 0}, {2, 5}, {3, 0}, {3, 7}, {5, 0}};
    for (const auto& rule : {TimestampRule::exact(), TimestampRule::compareLocal(), TimestampRule::coarse()})
        for (const auto& a : times)
            for (const auto& b : times)
                EXPECT_LE(int(rule.isSame(a, b)) + int(rule.isStrictlyNewer(a, b)) + int(rule.isStrictlyNewer(b, a)), 1);
}

TEST(TimestampRule, BetweenEndpoints) {
    const auto local = FSEndpoint::local();
    EXPECT_EQ(TimestampRule::between(local, local), TimestampRule::exact());
    EXPECT_EQ(TimestampRule::between(local, FSEndpoint::sftp(SFTPConnectionID())), TimestampRule::coarse());
    EXPECT_EQ(TimestampRule::between(FSEndpoint::archive(ArchiveID()), local), TimestampRule::coarse());
}
