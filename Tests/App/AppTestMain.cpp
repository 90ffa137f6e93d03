// The one main of the application's tests: an offscreen application with a fixed font, and a
// desktop of its own. Before anything reads them, the XDG folders point into a temporary folder
// that holds two recording applications: "editor" (plain text) and "viewer" (PDF documents and
// folders). Each run of one writes its arguments into calls/ (see AppTestDesktop.h).

#include "App/AppTestDesktop.h"
#include "Support/BuildPaths.h"
#include "PaneUI/Themes/SymbolImages.h"

#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <fstream>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libQt6Gui\nleak:libQt6Core\nleak:libQt6Widgets\nleak:libQt6DBus\nleak:libglib\n"
           "leak:libgio\nleak:libgobject\nleak:libdbus\nleak:libQt6Pdf\nleak:libpulse\n";
}

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;

void writeFile(const fs::path& file, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
    fs::permissions(file, perms);
}

void writeDesktopEntry(const fs::path& data, const std::string& tag, const std::string& types) {
    writeFile(data / "applications" / ("zorvik-test-" + tag + ".desktop"),
              "[Desktop Entry]\nType=Application\nName=Test " + tag + "\nExec=" +
                  (zorvik::apptests::desktopRoot() / "record").string() + " " + tag + " %f\nMimeType=" + types + "\n");
}

void makeDesktop() {
    char pattern[] = "/tmp/zorvik-apptests-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) std::abort();
    const fs::path root = made;
    zorvik::apptests::setDesktopRoot(root);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    // The runtime folder (instance socket, Qt's own files) is private too: never the one of the
    // user's session, where a running zorvik listens.
    fs::create_directories(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    fs::create_directories(root / "calls");
    // Writes the arguments NUL-separated into a file of its own, then renames it into place.
    writeFile(root / "record",
              "#!/bin/sh\nout=\"" + (root / "calls").string() + "/$$\"\n"
              "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.part\" && mv \"$out.part\" \"$out.call\"\n",
              fs::perms::owner_all);
    writeDesktopEntry(root / "data", "editor", "text/plain;");
    writeDesktopEntry(root / "data", "viewer", "application/pdf;inode/directory;");
    // The index the desktop's database tool would write.
    writeFile(root / "data" / "applications" / "mimeinfo.cache",
              "[MIME Cache]\ntext/plain=zorvik-test-editor.desktop;\n"
              "application/pdf=zorvik-test-viewer.desktop;\ninode/directory=zorvik-test-viewer.desktop;\n");
    writeFile(root / "config" / "mimeapps.list",
              "[Default Applications]\ntext/plain=zorvik-test-editor.desktop\n"
              "application/pdf=zorvik-test-viewer.desktop\ninode/directory=zorvik-test-viewer.desktop\n");
}

}  // namespace ZORVIK_UNITY_ID

int main(int argc, char** argv) {
    // Offscreen unless a run names another platform (the comparison's run on a virtual display).
    const char* platform = std::getenv("ZORVIK_TEST_QPA_PLATFORM");
    setenv("QT_QPA_PLATFORM", platform && *platform ? platform : "offscreen", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GIO_USE_VFS", "local", 1);
    // The staged resources (help, licences, shipped grammars), as the installed program finds
    // them beside itself; the shipped grammars are read once per process.
    setenv("ZORVIK_RESOURCES", ZORVIK_STAGED_RESOURCES, 0);
    ZORVIK_UNITY_ID::makeDesktop();
    // No session bus, unless a test starts one of its own: an address that leads nowhere rather
    // than none, since without an address the D-Bus library forks to start a bus, and under the
    // sanitizers such a child hangs when another thread held the allocator at the fork.
    setenv("DBUS_SESSION_BUS_ADDRESS",
           ("unix:path=" + (zorvik::apptests::desktopRoot() / "no-session-bus").string()).c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setFont(QFont("DejaVu Sans", 10));
    zorvik::paneui::SymbolImages::installIconThemeFallback();
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(zorvik::apptests::desktopRoot(), ignored);
    return result;
}
