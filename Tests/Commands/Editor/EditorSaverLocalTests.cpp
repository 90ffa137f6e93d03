// The safe save engine on real temp folders of the local disk.

#include "Commands/Editor/EditorSaver.h"
#include "Commands/Editor/EditorSaverSupport.h"
#include "Commands/ErrorReasonText.h"
#include "Commands/Editor/SaveLeftovers.h"
#include "Commands/Support/AsNobody.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"
#include "Platform/TempFolder.h"
#include "Support/PrivateMountNamespace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::filekitcore;
using Bytes = std::vector<std::uint8_t>;
namespace fsys = std::filesystem;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string contents(const fsys::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return std::move(out).str();
}
void write(const fsys::path& p, std::string_view s) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << s;
}
// The entries of a folder other than the given ones: what a save left behind.
std::vector<std::string> others(const fsys::path& folder, std::set<std::string> known) {
    std::vector<std::string> found;
    for (const auto& e : fsys::directory_iterator(folder))
        if (!known.contains(e.path().filename().string())) found.push_back(e.path().filename().string());
    return found;
}

class EditorSaverLocal : public ::testing::Test {
public:
    zorvik::platform::testing::TempFolder temp;
    std::shared_ptr<zorvik::localfs::LocalFS> local =
        std::make_shared<zorvik::localfs::LocalFS>(std::make_shared<zorvik::volumetopology::VolumeTopologyCache>());
    std::shared_ptr<zorvik::commands::testing::HookedFileSystem> hooked =
        std::make_shared<zorvik::commands::testing::HookedFileSystem>(*local);
    EditorSaver saver{hooked};

    fsys::path at(const std::string& name) const { return temp.path() / name; }
    FSPath path(const std::string& name) const { return FSPath::local(at(name).string()); }
    FileIdentity loaded(const std::string& name) {
        auto file = saver.load(path(name));
        EXPECT_TRUE(file) << (file ? "" : file.error().describe());
        return file->identity;
    }
};

TEST_F(EditorSaverLocal, scenarios) {
    const Bytes mine = bytes("mine\n");
    struct Case {
        const char* name;
        // Makes the entry "f" (and whatever else), returns the expected identity or none.
        std::function<std::optional<FileIdentity>(EditorSaverLocal&)> arrange;
        std::function<void(EditorSaverLocal&, const SaveOutcome&)> check;
        bool confirmed = false;
    };
    const auto refusedWith = [](const char* text) {
        return [text](EditorSaverLocal&, const SaveOutcome& o) { EXPECT_EQ(o, SaveOutcome::refused(Refusals::failed(text))); };
    };
    const std::vector<Case> cases = {
        {"plain replace keeps mode",
         [](EditorSaverLocal& t) {
             write(t.at("f"), "old\n");
             ::chmod(t.at("f").c_str(), 0640);
             return std::optional(t.loaded("f"));
         },
         [&](EditorSaverLocal& t, const SaveOutcome& o) {
             ASSERT_EQ(o.kind, SaveOutcome::Kind::saved) << ::testing::PrintToString(o);
             EXPECT_EQ(contents(t.at("f")), "mine\n");
             EXPECT_EQ(fsys::status(t.at("f")).permissions() & fsys::perms::mask, fsys::perms(0640));
             EXPECT_EQ(o.identity->contentHash, FileIdentity::hash(mine));
             EXPECT_TRUE(o.identity->isSameFile(t.loaded("f")));
         }},
        {"symbolic link: destination replaced, link stays",
         [](EditorSaverLocal& t) {
             write(t.at("dest"), "old\n");
             fsys::create_symlink("dest", t.at("f"));
             return std::optional(t.loaded("f"));
         },
         [](EditorSaverLocal& t, const SaveOutcome& o) {
             ASSERT_EQ(o.kind, SaveOutcome::Kind::saved) << ::testing::PrintToString(o);
             EXPECT_TRUE(fsys::is_symlink(t.at("f")));
             EXPECT_EQ(contents(t.at("dest")), "mine\n");
         }},
        {"dangling link", [](EditorSaverLocal& t) {
             write(t.at("dest"), "old\n");
             fsys::create_symlink("dest", t.at("f"));
             auto id = t.loaded("f");
             fsys::remove(t.at("dest"));
             return std::optional(id);
         },
         refusedWith("Das Ziel des Verweises gibt es nicht mehr.")},
        {"dangling link, creating anew", [](EditorSaverLocal& t) {
             fsys::create_symlink("gone", t.at("f"));
             return std::optional<FileIdentity>();
         },
         [](EditorSaverLocal& t, const SaveOutcome& o) {
             EXPECT_EQ(o, SaveOutcome::refused(Refusals::failed("Das Ziel des Verweises gibt es nicht mehr.")));
             EXPECT_FALSE(fsys::exists(t.at("gone")));
         }},
        {"changed to exactly the bytes being saved",
         [](EditorSaverLocal& t) {
             write(t.at("f"), "old\n");
             auto id = t.loaded("f");
             fsys::remove(t.at("f"));
             write(t.at("f"), "mine\n");
             return std::optional(id);
         },
         [](EditorSaverLocal& t, const SaveOutcome& o) {
             ASSERT_EQ(o.kind, SaveOutcome::Kind::saved) << ::testing::PrintToString(o);
             EXPECT_EQ(*o.identity, t.loaded("f"));  // read from disk: nothing was written
         }},
        {"changed by someone else",
         [](EditorSaverLocal& t) {
             write(t.at("f"), "old\n");
             auto id = t.loaded("f");
             write(t.at("f"), "theirs, longer\n");
             return std::optional(id);
         },
         [](EditorSaverLocal& t, const SaveOutcome& o) {
             ASSERT_EQ(o.kind, SaveOutcome::Kind::conflict);
             ASSERT_TRUE(o.current);
             EXPECT_EQ(o.current->data, bytes("theirs, longer\n"));
             EXPECT_EQ(contents(t.at("f")), "theirs, longer\n");
         }},
        {"rewritten with the bytes it had: only its time changed, no conflict",
         [](EditorSaverLocal& t) {
             write(t.at("f"), "old\n");
             auto id = t.loaded("f");
             write(t.at("f"), "old\n");
             fsys::last_write_time(t.at("f"), fsys::last_write_time(t.at("f")) + std::chrono::seconds(5));
             return std::optional(id);
         },
         [](EditorSaverLocal& t, const SaveOutcome& o) {
             ASSERT_EQ(o.kind, SaveOutcome::Kind::saved) << ::testing::PrintToString(o);
             EXPECT_EQ(contents(t.at("f")), "mine\n");
             EXPECT_TRUE(o.identity->isSameFile(t.loaded("f")));
         }},
        {"replaced by a new file of the same bytes, no conflict",
         [](EditorSaverLocal& t) {
             write(t.at("f"), "old\n");
             auto id = t.loaded("f");
             fsys::remove(t.at("f"));
             write(t.at("f"), "old\n");
             return std::optional(id);
         },
         [](EditorSaverLocal& t, const SaveOutcome& o) {
             ASSERT_EQ(o.kind, SaveOutcome::Kind::saved) << ::testing::PrintToString(o);
             EXPECT_EQ(contents(t.at("f")), "mine\n");
         }},
        {"deleted since load",
         [](EditorSaverLocal& t) {
             write(t.at("f"), "old\n");
             auto id = t.loaded("f");
             fsys::remove(t.at("f"));
             return std::optional(id);
         },
         [](EditorSaverLocal& t, const SaveOutcome& o) {
             EXPECT_EQ(o, SaveOutcome::conflict(std::nullopt));
             EXPECT_FALSE(fsys::exists(t.at("f")));
         }},
        {"re-created after deletion",
         [](EditorSaverLocal&) { return std::optional<FileIdentity>(); },
         [](EditorSaverLocal& t, const SaveOutcome& o) {
             ASSERT_EQ(o.kind, SaveOutcome::Kind::saved) << ::testing::PrintToString(o);
             EXPECT_EQ(contents(t.at("f")), "mine\n");
         }},
        {"folder at the path",
         [](EditorSaverLocal& t) {
             write(t.at("f"), "old\n");
             auto id = t.loaded("f");
             fsys::remove(t.at("f"));
             fsys::create_directory(t.at("f"));
             return std::optional(id);
         },
         [](EditorSaverLocal&, const SaveOutcome& o) { EXPECT_EQ(o, SaveOutcome::conflict(std::nullopt)); }},
        {"FIFO at the path",
         [](EditorSaverLocal& t) {
             write(t.at("f"), "old\n");
             auto id = t.loaded("f");
             fsys::remove(t.at("f"));
             ::mkfifo(t.at("f").c_str(), 0644);
             return std::optional(id);
         },
         refusedWith("Der Eintrag ist keine gewöhnliche Datei mehr. Nichts wurde ersetzt.")},
        {"hard link, not confirmed",
         [](EditorSaverLocal& t) {
             write(t.at("f"), "old\n");
             fsys::create_hard_link(t.at("f"), t.at("other"));
             return std::optional(t.loaded("f"));
         },
         [](EditorSaverLocal& t, const SaveOutcome& o) {
             EXPECT_EQ(o, SaveOutcome::refused(Refusals::needsHardLinkConfirmation()));
             EXPECT_EQ(contents(t.at("f")), "old\n");
         }},
        {"hard link, confirmed: split off",
         [](EditorSaverLocal& t) {
             write(t.at("f"), "old\n");
             fsys::create_hard_link(t.at("f"), t.at("other"));
             return std::optional(t.loaded("f"));
         },
         [](EditorSaverLocal& t, const SaveOutcome& o) {
             ASSERT_EQ(o.kind, SaveOutcome::Kind::saved) << ::testing::PrintToString(o);
             EXPECT_EQ(contents(t.at("f")), "mine\n");
             EXPECT_EQ(contents(t.at("other")), "old\n");
             EXPECT_EQ(fsys::hard_link_count(t.at("other")), 1u);
         },
         true},
        {"target changes between check and commit",
         [](EditorSaverLocal& t) {
             write(t.at("f"), "old\n");
             t.hooked->beforeAdopt = [&t](const FSPath&, const FSPath&) -> std::optional<AnyError> {
                 write(t.at("f"), "changed meanwhile\n");
                 return std::nullopt;
             };
             return std::optional(t.loaded("f"));
         },
         [](EditorSaverLocal& t, const SaveOutcome& o) {
             ASSERT_EQ(o.kind, SaveOutcome::Kind::conflict);
             ASSERT_TRUE(o.current);
             EXPECT_EQ(o.current->data, bytes("changed meanwhile\n"));
             EXPECT_EQ(contents(t.at("f")), "changed meanwhile\n");
         }},
        {"target changes, temporary file left behind",
         [](EditorSaverLocal& t) {
             write(t.at("f"), "old\n");
             t.hooked->beforeAdopt = [&t](const FSPath&, const FSPath&) -> std::optional<AnyError> {
                 write(t.at("f"), "changed meanwhile\n");
                 return std::nullopt;
             };
             t.hooked->removeFault = [](const FSPath& p) -> std::optional<AnyError> {
                 if (SaveLeftovers::isTempName(p.lastComponent().value_or(""))) return PosixError(EIO);
                 return std::nullopt;
             };
             return std::optional(t.loaded("f"));
         },
         [](EditorSaverLocal& t, const SaveOutcome& o) {
             ASSERT_EQ(o.kind, SaveOutcome::Kind::refused);
             const auto left = others(t.temp.path(), {"f"});
             ASSERT_EQ(left.size(), 1u);
             EXPECT_EQ(o.refusal, Refusals::failed("Sichern nicht möglich: Die Datei wurde während des Sicherns "
                                                   "verändert. Nichts wurde ersetzt. Die Hilfsdatei " +
                                                   left[0] + " mit Ihrem Text blieb im Ordner liegen."));
             EXPECT_EQ(contents(t.at("f")), "changed meanwhile\n");
         }},
        {"new ownership unreadable after the commit",
         [](EditorSaverLocal& t) {
             write(t.at("f"), "old\n");
             auto id = t.loaded("f");
             // From the commit on, the target's ownership cannot be read.
             t.hooked->fault = [&t](std::string_view call, const FSPath&) -> std::optional<AnyError> {
                 if (call == "commit") t.hooked->ownershipFailsFor = t.path("f");
                 return std::nullopt;
             };
             return std::optional(id);
         },
         [&](EditorSaverLocal& t, const SaveOutcome& o) {
             ASSERT_EQ(o.kind, SaveOutcome::Kind::saved) << ::testing::PrintToString(o);
             // The ownership the temporary file had after the metadata was carried over.
             EXPECT_EQ(o.identity->ownership.size, static_cast<std::int64_t>(mine.size()));
             EXPECT_EQ(o.identity->ownership.uid, ::geteuid());
             EXPECT_EQ(contents(t.at("f")), "mine\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fsys::directory_iterator(temp.path())) fsys::remove_all(e.path());
        hooked->beforeAdopt = {};
        hooked->removeFault = {};
        hooked->ownershipFailsFor.reset();
        hooked->fault = {};
        const auto expecting = c.arrange(*this);
        const auto outcome = saver.save(mine, path("f"), expecting, c.confirmed, std::nullopt);
        c.check(*this, outcome);
        // Never a temporary file beside the target, unless one was meant to stay.
        if (!hooked->removeFault)
            for (const auto& name : others(temp.path(), {"f", "dest", "other", "gone"}))
                ADD_FAILURE() << "left behind: " << name;
    }
}

TEST_F(EditorSaverLocal, namesSavedByteExact) {
    for (const std::string& name : {std::string("line\nbreak.txt"), std::string("caf\xE9.txt")}) {
        write(at(name), "old");
        const auto outcome = saver.save(bytes("new"), path(name), loaded(name), false, std::nullopt);
        ASSERT_EQ(outcome.kind, SaveOutcome::Kind::saved) << ::testing::PrintToString(outcome);
        EXPECT_EQ(contents(at(name)), "new");
        EXPECT_EQ(others(temp.path(), {"line\nbreak.txt", "caf\xE9.txt"}), std::vector<std::string>{});
    }
}

// Large texts are digested while they are written: the identity of a save and of a file made
// anew names exactly the bytes on disk.
TEST_F(EditorSaverLocal, identityOfLargeSaves) {
    Bytes big(3'000'000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>('a' + (i * 7 + i / 1013) % 26);
    write(at("f"), "old\n");
    const auto saved = saver.save(big, path("f"), loaded("f"), false, std::nullopt);
    ASSERT_EQ(saved.kind, SaveOutcome::Kind::saved) << ::testing::PrintToString(saved);
    EXPECT_EQ(saved.identity->contentHash, FileIdentity::hash(big));
    EXPECT_TRUE(saved.identity->isSameFile(loaded("f")));
    const auto created = saver.save(big, path("new"), std::nullopt, false, std::nullopt);
    ASSERT_EQ(created.kind, SaveOutcome::Kind::saved) << ::testing::PrintToString(created);
    EXPECT_EQ(created.identity->contentHash, FileIdentity::hash(big));
    EXPECT_TRUE(created.identity->isSameFile(loaded("new")));
}

TEST_F(EditorSaverLocal, xattrAndModeSurvive) {
    write(at("f"), "old");
    ::chmod(at("f").c_str(), 0640);
    if (::setxattr(at("f").c_str(), "user.zorvik.test", "v", 1, 0) != 0)
        GTEST_SKIP() << "the file system refuses user extended attributes";
    const auto outcome = saver.save(bytes("new"), path("f"), loaded("f"), false, std::nullopt);
    ASSERT_EQ(outcome.kind, SaveOutcome::Kind::saved) << ::testing::PrintToString(outcome);
    char value[8] = {};
    EXPECT_EQ(::getxattr(at("f").c_str(), "user.zorvik.test", value, sizeof value), 1);
    EXPECT_EQ(value[0], 'v');
    EXPECT_EQ(fsys::status(at("f")).permissions() & fsys::perms::mask, fsys::perms(0640));
}

TEST_F(EditorSaverLocal, creatingWhereSomethingAppearsBeforeTheCommit) {
    hooked->fault = [&](std::string_view call, const FSPath&) -> std::optional<AnyError> {
        if (call == "commit" && !fsys::exists(at("new"))) write(at("new"), "someone else's");
        return std::nullopt;
    };
    auto conflict = saver.create(bytes("mine"), path("new"), std::nullopt, true, std::nullopt);
    ASSERT_EQ(conflict.kind, SaveOutcome::Kind::conflict);
    ASSERT_TRUE(conflict.current);
    EXPECT_EQ(conflict.current->data, bytes("someone else's"));

    fsys::remove(at("new"));
    auto copy = saver.saveCopy(bytes("mine"), path("new"), path("missing"));
    EXPECT_EQ(copy, SaveOutcome::refused(Refusals::failed(ErrorReasonText::saveReason(EEXIST))));
    EXPECT_EQ(contents(at("new")), "someone else's");
    EXPECT_EQ(others(temp.path(), {"new"}), std::vector<std::string>{});
}

TEST_F(EditorSaverLocal, copiesTakeOverMetadataAndNeverOverwrite) {
    write(at("Notes.txt"), "orig");
    ::chmod(at("Notes.txt").c_str(), 0604);
    const FSPath copyPath = path(EditorSaver::copyName(path("Notes.txt")));
    auto copy = saver.saveCopy(bytes("mine"), copyPath, path("Notes.txt"));
    ASSERT_EQ(copy.kind, SaveOutcome::Kind::saved);
    EXPECT_EQ(contents(at("Notes (meine).txt")), "mine");
    EXPECT_EQ(fsys::status(at("Notes (meine).txt")).permissions() & fsys::perms::mask, fsys::perms(0604));

    auto again = saver.saveCopy(bytes("other"), copyPath, path("Notes.txt"));
    EXPECT_EQ(again.kind, SaveOutcome::Kind::refused);
    EXPECT_EQ(contents(at("Notes (meine).txt")), "mine");
}

// The local backend reads on the threads of a pool made before a fork; a forked child has none of
// them, so the child reads contents on its own thread.
class ReadsInPlace : public zorvik::commands::testing::HookedFileSystem {
public:
    using HookedFileSystem::HookedFileSystem;
    BlockStream readContents(const FSPath& file) override {
        auto done = std::make_shared<bool>(false);
        const std::string name = file.posix();
        return makePullStream<Block>([done, name](std::stop_token) -> StreamNext<Block> {
            if (*done) return std::optional<Block>();
            *done = true;
            std::ifstream in(name, std::ios::binary);
            if (!in) return std::unexpected(AnyError(PosixError(EACCES)));
            std::ostringstream out;
            out << in.rdbuf();
            const std::string read = std::move(out).str();
            return std::optional<Block>(Block(read.begin(), read.end()));
        });
    }
};

// Permission cases run as an unprivileged user; the saver is made in the child, as that user.
TEST_F(EditorSaverLocal, permissionsAsNobody) {
    ZORVIK_IN_OWN_PROCESS_UNDER_TSAN();
    fsys::permissions(temp.path(), fsys::perms(0777));
    struct Case {
        const char* name;
        fsys::perms folder;
        fsys::perms file;
        SaveRefusal expected;
    };
    const std::vector<Case> cases = {
        {"writable file in a folder that does not allow writing", fsys::perms(0755), fsys::perms(0666),
         Refusals::folderNotWritable()},
        {"file owned by another user", fsys::perms(0777), fsys::perms(0666), Refusals::notWritable()},
        {"file without write permission", fsys::perms(0777), fsys::perms(0644), Refusals::notWritable()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fsys::path folder = at(std::string("case") + std::to_string(&c - cases.data()));
        fsys::create_directory(folder);
        write(folder / "f", "root's");
        fsys::permissions(folder / "f", c.file);
        fsys::permissions(folder, c.folder);
        const int rc = zorvik::commands::testing::runAsNobody([&] {
            auto fs = std::make_shared<ReadsInPlace>(*local);
            const EditorSaver asNobody(fs);
            const FSPath target = FSPath::local((folder / "f").string());
            auto file = asNobody.load(target);
            if (!file) return 10;
            auto outcome = asNobody.save(bytes("nobody's"), target, file->identity, false, std::nullopt);
            if (outcome != SaveOutcome::refused(c.expected)) return 11;
            return 0;
        });
        if (::geteuid() != 0 && rc == 0) continue;  // not root: the cases about foreign files do not apply
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(contents(folder / "f"), "root's");
        EXPECT_EQ(others(folder, {"f"}), std::vector<std::string>{});
    }
}

// A user in more supplementary groups than any fixed buffer holds keeps all of them.
TEST(SaveUser, takesEverySupplementaryGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "setting groups needs root";
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<gid_t> groups;
        for (gid_t g = 20000; g < 20070; ++g) groups.push_back(g);
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(250);
        const SaveUser user = SaveUser::current();
        if (user.uid != 65534) ::_exit(1);
        for (gid_t g : groups)
            if (!user.groups.contains(g)) ::_exit(2);
        ::_exit(user.groups.contains(65534) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(EditorSaverLocal, readOnlyMount) {
    if (!zorvik::testsupport::testProgramMountsArePrivate) GTEST_SKIP() << "no private mount namespace";
    const fsys::path mountPoint = at("ro");
    fsys::create_directory(mountPoint);
    ASSERT_EQ(::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m"), 0);
    write(mountPoint / "f", "old");
    auto identity = saver.load(FSPath::local((mountPoint / "f").string()));
    ASSERT_TRUE(identity);
    ASSERT_EQ(::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const auto outcome = saver.save(bytes("new"), FSPath::local((mountPoint / "f").string()), identity->identity,
                                    false, std::nullopt);
    EXPECT_EQ(outcome, SaveOutcome::refused(Refusals::folderNotWritable()));
    EXPECT_EQ(contents(mountPoint / "f"), "old");
    ::umount2(mountPoint.c_str(), MNT_DETACH);
}

}  // namespace ZORVIK_UNITY_ID

namespace ZORVIK_UNITY_ID {

// A child saves a 20 MB file over and over, telling each step through a pipe; it is killed with
// SIGKILL after a random number of steps (bounded runs). The target is always one whole version,
// with at most one temporary file beside it.
TEST_F(EditorSaverLocal, killedMidSaveLeavesOneWholeVersion) {
    ZORVIK_IN_OWN_PROCESS_UNDER_TSAN();
    std::string a(20'000'000, 'a'), b(20'000'000, 'b');
    for (std::size_t i = 99; i < a.size(); i += 100) a[i] = b[i] = '\n';
    write(at("f"), a);
    const Bytes bytesA = bytes(a), bytesB = bytes(b);
    std::mt19937 random(109);
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE(run);
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(progress[0]);
            auto tell = [&] { (void)!::write(progress[1], "s", 1); };
            auto fs = std::make_shared<ReadsInPlace>(*local);
            fs->beforeAdopt = [&](const FSPath&, const FSPath&) -> std::optional<AnyError> {
                tell();
                return std::nullopt;
            };
            fs->fault = [&](std::string_view call, const FSPath&) -> std::optional<AnyError> {
                if (call == "commit") tell();
                return std::nullopt;
            };
            const EditorSaver saver(fs);
            for (int i = 0;; ++i) {
                auto file = saver.load(path("f"));
                if (!file) ::_exit(2);
                tell();
                if (saver.save(i % 2 ? bytesA : bytesB, path("f"), file->identity, false, std::nullopt).kind != SaveOutcome::Kind::saved)
                    ::_exit(3);
                tell();
            }
        }
        ::close(progress[1]);
        const int steps = std::uniform_int_distribution<int>(1, 12)(random);
        char c;
        int seen = 0;
        while (seen < steps && ::read(progress[0], &c, 1) == 1) ++seen;
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(progress[0]);
        EXPECT_EQ(seen, steps) << "the child ended early with status " << status;
        const std::string now = contents(at("f"));
        EXPECT_TRUE(now == a || now == b) << "a torn file of " << now.size() << " bytes";
        const auto left = others(temp.path(), {"f"});
        EXPECT_LE(left.size(), 1u);
        for (const auto& name : left) {
            EXPECT_TRUE(SaveLeftovers::isTempName(name)) << name;
            fsys::remove(at(name));
        }
    }
}

}  // namespace ZORVIK_UNITY_ID
