// Files and folders the user may not read or write. Run as root, the test runs itself again as
// user 65534 (through setpriv, in a process of its own) and checks that run's verdict.

#include "KeymapTesting.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace testing;
using commands::CommandID;
using commands::Keymap;

constexpr const char* kRootVariable = "ZORVIK_KEYMAP_DENIAL_ROOT";
constexpr uid_t nobody = 65534;

fs::path keymapIn(const fs::path& base) { return filekitcore::AppSupportFolder::url(base) / "keymap.json"; }

// unreadable/: a file nobody may read; readOnlyFolder/: the user's own file in a folder the user
// may not write; lockedFile/: a file of the storage's own form that the user may not write.
void prepare(const fs::path& root) {
    const auto own = [](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), nobody, nobody), 0); };
    for (const char* name : {"unreadable", "readOnlyFolder", "lockedFile"}) {
        fs::create_directories(filekitcore::AppSupportFolder::url(root / name));
        own(root / name);
        own(filekitcore::AppSupportFolder::url(root / name));
    }
    const auto canonicalText = KeymapStorageTest::canonical({{"cmd+opt+shift+k", "quickConnect"}});
    KeymapStorageTest::writeAt(keymapIn(root / "unreadable"), canonicalText);
    ::chmod(keymapIn(root / "unreadable").c_str(), 0);
    KeymapStorageTest::writeAt(keymapIn(root / "readOnlyFolder"), canonicalText);
    own(keymapIn(root / "readOnlyFolder"));
    ::chmod(filekitcore::AppSupportFolder::url(root / "readOnlyFolder").c_str(), 0555);
    KeymapStorageTest::writeAt(keymapIn(root / "lockedFile"), canonicalText);
    ::chmod(keymapIn(root / "lockedFile").c_str(), 0644);
}

// The checks, run by the unprivileged user; the home trash lies in unreadable/.
void checkDenials(const fs::path& root) {
    const auto wanted = KeymapStorageTest::presetWith("cmd+opt+shift+j", CommandID::markAll);
    {
        KeymapStorage storage(root / "unreadable");
        EXPECT_EQ(storage.load(), Keymap::builtInPreset());
        ASSERT_TRUE(storage.loadError());
        EXPECT_NE(storage.loadError()->find("EACCES"), std::string::npos) << *storage.loadError();
        const auto snapshot = storage.readSnapshot();
        EXPECT_EQ(snapshot.fingerprint, KeymapFingerprint::unreadable());
        ASSERT_TRUE(snapshot.problem() && snapshot.problem()->asDiscarded());
        EXPECT_EQ(snapshot.problem()->asDiscarded()->reason.kind, KeymapProblem::Reason::Kind::unreadable);
        // What cannot be read is not ours: it goes to the Trash before the new file is placed.
        auto outcome = storage.save(wanted, snapshot.fingerprint, false);
        ASSERT_TRUE(outcome && outcome->saved()) << (outcome ? "changed" : outcome.error().describe());
        EXPECT_EQ(outcome->saved()->landing.kind, Landing::Kind::trashed);
        EXPECT_EQ(outcome->saved()->landing.url.parent_path(), root / "unreadable" / "Trash" / "files");
        EXPECT_EQ(KeymapStorageTest::readAt(storage.fileURL()), outcome->saved()->bytes);
    }
    {
        KeymapStorage storage(root / "readOnlyFolder");
        const auto before = KeymapStorageTest::readAt(storage.fileURL());
        auto outcome = storage.save(wanted, storage.readSnapshot().fingerprint, false);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind, KeymapSaveError::Kind::writeFailed);
        EXPECT_NE(outcome.error().text.find("EACCES"), std::string::npos) << outcome.error().text;
        EXPECT_EQ(KeymapStorageTest::readAt(storage.fileURL()), before);
    }
    {
        KeymapStorage storage(root / "lockedFile");
        const auto before = KeymapStorageTest::readAt(storage.fileURL());
        auto outcome = storage.save(wanted, storage.readSnapshot().fingerprint, false);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), KeymapSaveError::make(KeymapSaveError::Kind::notWritable, storage.fileURL().string()));
        EXPECT_EQ(KeymapStorageTest::readAt(storage.fileURL()), before);
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(storage.fileURL().parent_path())) names.push_back(entry.path());
        EXPECT_EQ(names, std::vector<fs::path>{storage.fileURL()}) << "the temporary file is gone";
    }
}

TEST(KeymapUnprivileged, FilesTheUserMayNotReadOrWrite) {
    if (const char* folder = std::getenv(kRootVariable)) {
        checkDenials(folder);
        if (!HasFailure()) std::ofstream(fs::path(folder) / "verdict") << "ok";
        return;
    }
    ASSERT_EQ(::geteuid(), 0u) << "the test prepares files of another user";
    char pattern[] = "/tmp/zorv-keymap-denial-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    prepare(root);
    ::chmod(root.c_str(), 0777);  // the child writes its verdict here

    const char* setpriv = "/usr/bin/setpriv";
    ASSERT_EQ(::access(setpriv, X_OK), 0) << "running as root without setpriv (util-linux): cannot drop privileges";
    char self[4096];
    const auto length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';

    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("GTEST_") || entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("XDG_RUNTIME_DIR="))
            continue;
        variables.emplace_back(entry);
    }
    variables.push_back(std::string(kRootVariable) + "=" + root.string());
    variables.push_back("XDG_DATA_HOME=" + (root / "unreadable").string());
    variables.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    const char* argv[] = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", self,
                          "--gtest_filter=KeymapUnprivileged.FilesTheUserMayNotReadOrWrite", nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, setpriv, nullptr, nullptr, const_cast<char* const*>(argv), environment.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(root / "verdict")) << "the unprivileged checks did not pass";
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
