// Extraction onto a volume without user attributes, hard links or rename flags: a FUSE file
// system that passes everything else through to a folder.

#include "FileOps/Extraction/ArchiveExtractWriter.h"
#include "FileOps/Extraction/ExtractionFixture.h"
#include "FileOps/Extraction/QuarantineInheritance.h"
#include "LocalFS/Support/ChildProcess.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#ifdef ZORVIK_HAVE_FUSE3

#define FUSE_USE_VERSION 312
#include <fuse3/fuse.h>
#include "Support/FuseMount.h"
#include "Support/PassThroughFuse.h"
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace zorvik::fileops;
using namespace zorvik::fileops::testing;
using zorvik::filekitcore::CommitMode;
using zorvik::filekitcore::FSPath;
namespace fs = std::filesystem;
using W = ArchiveExtractWriter;

namespace ZORVIK_UNITY_ID {

TEST(ExtractionOnAPlainVolume, MarksAreDroppedAndCreateClaimsTheNameWithAPlaceholder) {
    zorvik::localfs::writetests::runInFreshProcess(
        [] {
            zorvik::platform::testing::TempFolder dir;
            fs::create_directories(dir.path() / "store");
            std::ofstream(dir.path() / "store" / "archive") << "zip";
            const fs::path mnt = dir.path() / "mnt";
            fs::create_directories(mnt);
            zorvik::testsupport::passthrough::backing = (dir.path() / "store").string();
            zorvik::testsupport::FuseMount mount(mnt.string(), zorvik::testsupport::passthrough::operations(), nullptr);
            if (!mount.mounted()) GTEST_SKIP() << "cannot mount a FUSE file system here";

            EXPECT_EQ(*QuarantineInheritance::value((mnt / "archive").string()), std::nullopt);
            EXPECT_TRUE(QuarantineInheritance::apply(QuarantineValue{'u'}, (mnt / "archive").string()));

            const FSPath root = FSPath::local(mnt.string());
            W::FileContext context;
            context.quarantine = QuarantineValue{'u'};
            context.declaredBytes = 5;
            BytesSource source("bytes");
            auto written = W::writeFile({"f"}, root, CommitMode::create, source, W::FileMetadata(0640, std::nullopt), context);
            ASSERT_TRUE(written) << written.error().describe();
            EXPECT_TRUE(W::makeDirectory({"d"}, root, QuarantineValue{'u'}));

            BytesSource again("other");
            EXPECT_EQ(W::writeFile({"f"}, root, CommitMode::create, again, W::FileMetadata(0640, std::nullopt), context)
                          .error()
                          .errnoValue(),
                      EEXIST);
            std::ifstream in(dir.path() / "store" / "f");
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text, "bytes");
            std::vector<std::string> names;
            // A file removed while still open through the mount stays as ".fuse_hidden…" until the
            // kernel's release reaches the file system, which it does after the close, not with it.
            for (const auto& e : fs::directory_iterator(dir.path() / "store"))
                if (!e.path().filename().string().starts_with(".fuse_hidden")) names.push_back(e.path().filename().string());
            std::ranges::sort(names);
            EXPECT_EQ(names, (std::vector<std::string>{"archive", "d", "f"}));
        },
        std::chrono::seconds(120));
}

}  // namespace ZORVIK_UNITY_ID

#else

namespace ZORVIK_UNITY_ID {
TEST(ExtractionOnAPlainVolume, NeedsLibfuse3) { GTEST_SKIP() << "built without libfuse3"; }
}  // namespace ZORVIK_UNITY_ID

#endif
