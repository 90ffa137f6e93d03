// The import onto a volume whose renames take no flags: a FUSE file system that passes everything
// else through to a folder. The exclusive rename has no fallback there, so nothing is replaced.

#include "AppShell/Settings/Import/LegacyImport.h"
#include "AppShell/Settings/Import/OutcomePrinting.h"
#include "FileKitCore/AppSupportFolder.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#ifdef ZORVIK_HAVE_FUSE3

#define FUSE_USE_VERSION 312
#include <fuse3/fuse.h>
#include "Support/FuseMount.h"
#include "Support/PassThroughFuse.h"

#include <filesystem>
#include <fstream>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::appshell::LegacyImport;

TEST(LegacyImportWithoutExclusiveRename, ThePartFailsAndNothingIsReplacedOrLeft) {
    zorvik::platform::testing::TempFolder dir;
    const fs::path store = dir.path() / "store";
    const fs::path mnt = dir.path() / "mnt";
    fs::create_directories(store / "Trevalund");
    fs::create_directories(mnt);
    std::ofstream(store / "Trevalund" / "keymap.json") << "former";
    zorvik::testsupport::passthrough::backing = store.string();
    {
        zorvik::testsupport::FuseMount mount(mnt.string(), zorvik::testsupport::passthrough::operations(), nullptr);
        ASSERT_TRUE(mount.mounted()) << "mounting a FUSE file system needs /dev/fuse and root";
        LegacyImport::Run run(zorvik::filekitcore::AppSupportFolder::url(mnt));
        const auto result =
            LegacyImport::importItem("keymap.json", mnt / "Trevalund", run, {}, &LegacyImport::defaultCopyFile, {});
        EXPECT_EQ(result.outcome, LegacyImport::Outcome::failed("EINVAL"));
        ASSERT_EQ(run.temps().size(), 1u);
        EXPECT_FALSE(fs::exists(fs::symlink_status(run.temps().front())));
        EXPECT_FALSE(fs::exists(fs::symlink_status(run.folder() / "keymap.json")));
    }
    // Behind the mount, too, the application's folder holds nothing but what the kernel keeps of
    // files removed while open.
    for (const auto& entry : fs::directory_iterator(zorvik::filekitcore::AppSupportFolder::url(store)))
        EXPECT_TRUE(entry.path().filename().string().starts_with(".fuse_hidden")) << entry.path();
}

}  // namespace ZORVIK_UNITY_ID

#endif
