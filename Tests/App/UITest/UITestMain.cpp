// The real-application tests: the staged program under a virtual display of each test's own, in
// this program's private mount namespace (entered before main by the support header).

#include "Support/PrivateMountNamespace.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!zorvik::testsupport::testProgramMountsArePrivate)
        std::fprintf(stderr, "AppUITests: no mount namespace of its own (needs root): the tests skip\n");
    return RUN_ALL_TESTS();
}
