// The one main of the UI tests: an offscreen application with a fixed font and icon theme, so
// that tests and their pictures do not depend on the desktop they run on.

#include "PaneUI/Themes/SymbolImages.h"

#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

// Font and graphics libraries keep caches for the life of the process; the leak checker of the
// sanitizer build is told not to count them. Qt PDF's engine keeps the loader state of each
// document it read from a device, and the sound server's client library its context. The FUSE
// library keeps the buffers of a session's worker threads past the end of a test's passthrough
// mount when its last request was abandoned. The SRT library, which the media framework's plug-in
// scan loads, leaves an object of its own unfreed at exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libQt6Gui\nleak:libQt6Core\nleak:libQt6Widgets\nleak:libglib\nleak:libgio\n"
           "leak:libgobject\nleak:libdbus\nleak:libQt6Pdf\nleak:libpulse\nleak:libfuse3.so\nleak:libsrt\n";
}

namespace {

// The XDG folders of the run point into a temporary folder of its own, so that no test reads or
// writes the data, settings, caches or runtime folder of the user running the tests. A test
// program that a test starts again as a child keeps the folders its parent chose for it.
std::filesystem::path makePrivateFolders() {
    namespace fs = std::filesystem;
    if (std::getenv("ZORVIK_TEST_PRIVATE_FOLDERS")) return {};
    char pattern[] = "/tmp/zorvik-paneuitests-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) std::abort();
    const fs::path root = made;
    for (const char* sub : {"data", "config", "cache", "runtime"}) fs::create_directories(root / sub);
    fs::permissions(root / "runtime", fs::perms::owner_all);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    setenv("ZORVIK_TEST_PRIVATE_FOLDERS", root.c_str(), 1);
    return root;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path privateRoot = makePrivateFolders();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Desktop settings come from their defaults, not from the user running the tests; no test
    // reaches the user's session bus (portal, accessibility) unless it starts a bus of its own.
    // The bus address leads nowhere rather than being unset: without an address the D-Bus library
    // forks to start a bus, and under the sanitizers such a child hangs when another thread held
    // the allocator at the fork. A child test program keeps its parent's address.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    if (!privateRoot.empty())
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (privateRoot / "no-session-bus").string()).c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setFont(QFont("DejaVu Sans", 10));
    zorvik::paneui::SymbolImages::installIconThemeFallback();
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    if (!privateRoot.empty()) std::filesystem::remove_all(privateRoot, ignored);
    return result;
}
