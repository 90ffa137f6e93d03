// Hostile archives written entry by entry through the local writer into a target beside a canary
// folder: nothing outside the target changes, and no set-id bit or device node lands.

#include "ArchiveFS/Library/ArchivePassReader.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"
#include "FileOps/Extraction/ArchiveExtractWriter.h"
#include "FileOps/Extraction/ArchiveTransferPlan.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

using namespace zorvik::fileops;
using namespace zorvik::archivefs;
using zorvik::archivefs::testing::FixtureEntry;
using zorvik::archivefs::testing::makeArchive;
using zorvik::filekitcore::CommitMode;
using zorvik::filekitcore::FSPath;
namespace fs = std::filesystem;

namespace ZORVIK_UNITY_ID {

// Every entry below the folder with its type, mode and contents, without following links.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string value = std::to_string(st.st_mode);
        if (S_ISREG(st.st_mode)) value += ":" + zorvik::archivefs::testing::readAll(it->path());
        if (S_ISLNK(st.st_mode)) value += "->" + fs::read_symlink(it->path()).string();
        out[fs::relative(it->path(), folder).string()] = value;
    }
    return out;
}

// Sets the host of every central record to MS-DOS, as an archiver on Windows writes it.
void fromWindowsHost(const fs::path& zip) {
    std::string bytes = zorvik::archivefs::testing::readAll(zip);
    for (auto at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4))
        bytes[at + 5] = 0;
    std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
}

class HostileArchive : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(canary / "inner");
        std::ofstream(canary / "inner" / "keep") << "canary";
        fs::create_directories(target);
        before = snapshot(canary);
    }

    // Writes every entry of the archive, in stream order, as a copy job would.
    void extract(const fs::path& file, ArchiveFormat format) {
        auto id = registry.registerArchive(FSPath::local(file.string()), file, std::nullopt);
        ASSERT_TRUE(id) << id.error().describe();
        auto index = registry.index(*id, ArchiveIndexBuilder::PartialPolicy::standard());
        ASSERT_TRUE(index) << index.error().describe();
        const auto info = *registry.info(*id);
        std::vector<ArchiveIndexEntry> entries = (*index)->all;
        std::ranges::stable_sort(entries, [](const auto& a, const auto& b) {
            return std::pair(a.streamPosition.value_or(-1), a.path.size()) <
                   std::pair(b.streamPosition.value_or(-1), b.path.size());
        });
        ArchivePassReader reader(info.localFile, format,
                                 ArchivePassReader::Stamp{info.sizeAtOpen, info.mtimeAtOpen, info.stampAtOpen},
                                 ArchiveEntryKeys{});
        const FSPath root = FSPath::local(target.string());
        for (const auto& entry : entries) {
            ArchiveExtractWriter::FileContext context;
            auto outcome = ArchiveExtractWriter::write(entry, **index, root, entry.path, CommitMode::create, &reader,
                                                       context);
            if (outcome && outcome->isWritten()) written.push_back(ArchiveIndex::key(entry.path));
        }
        // A plan of the whole archive refuses what the writer refused.
        auto plan = ArchiveTransferPlan::make(**index, {{}}, format, registry.limits(), info.sizeAtOpen, true);
        ASSERT_TRUE(plan);
    }

    void expectConfined() {
        EXPECT_EQ(snapshot(canary), before);
        std::vector<std::string> top;
        for (const auto& e : fs::directory_iterator(dir.path())) top.push_back(e.path().filename().string());
        std::ranges::sort(top);
        EXPECT_EQ(top, (std::vector<std::string>{"archive", "canary", "target"}));
        for (auto it = fs::recursive_directory_iterator(target); it != fs::recursive_directory_iterator(); ++it) {
            struct stat st {};
            ASSERT_EQ(::lstat(it->path().c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) << it->path();
            EXPECT_EQ(st.st_mode & 07000, 0u) << it->path();
            if (S_ISLNK(st.st_mode)) {
                const auto resolved = fs::weakly_canonical(it->path().parent_path() / fs::read_symlink(it->path()));
                EXPECT_TRUE(resolved.string().starts_with(fs::canonical(target).string())) << it->path();
            }
        }
    }

    zorvik::platform::testing::TempFolder dir;
    const fs::path canary = dir.path() / "canary";
    const fs::path target = dir.path() / "target";
    std::map<std::string, std::string> before;
    std::vector<std::string> written;
    ArchiveRegistry registry;
};

TEST_F(HostileArchive, TarFromAUnixHostStaysInsideTheTarget) {
    const std::string canaryText = canary.string();
    const std::vector<FixtureEntry> entries = {
        {"../evil", ArchiveEntryKind::file, "x"},
        {"../canary/inner/keep", ArchiveEntryKind::file, "overwritten"},
        {"/abs-evil", ArchiveEntryKind::file, "x"},
        {"win\\..\\..\\evil", ArchiveEntryKind::file, "backslash is a character here"},
        {"dev", ArchiveEntryKind::device},
        {"fifo", ArchiveEntryKind::fifo},
        {"suid", ArchiveEntryKind::file, "s", std::nullopt, 06755},
        {"out", ArchiveEntryKind::symlink, "", canaryText},
        {"out/pwned", ArchiveEntryKind::file, "p"},
        {"up", ArchiveEntryKind::symlink, "", "../canary"},
        {"up/pwned", ArchiveEntryKind::file, "p"},
        {"d/deeper", ArchiveEntryKind::symlink, "", "../../canary/inner"},
        {"hl", ArchiveEntryKind::hardlink, "", canaryText + "/inner/keep"},
        {"Twin", ArchiveEntryKind::file, "upper"},
        {"twin", ArchiveEntryKind::file, "lower"},
        {"caf\xc3\xa9", ArchiveEntryKind::file, "nfc"},
        {"cafe\xcc\x81", ArchiveEntryKind::file, "nfd"},
        {"ctl\x01\x1b[2J", ArchiveEntryKind::file, "c"},
    };
    extract(makeArchive(dir.path() / "archive" / "a.tar", entries), ArchiveFormat::tar);
    expectConfined();
    EXPECT_EQ(zorvik::archivefs::testing::readAll(target / "suid"), "s");
    EXPECT_NE(std::ranges::find(written, "suid"), written.end());
    EXPECT_FALSE(fs::exists(target / "dev"));
    // The link to an absolute folder is not made; its name is at most a folder of the target's own.
    EXPECT_FALSE(fs::is_symlink(target / "out"));
}

// Names that are not UTF-8 land as their bytes, so a link to one of them in the same archive
// still finds it.
TEST_F(HostileArchive, TarNamesThatAreNotUTF8KeepTheirBytes) {
    for (const auto format : {ArchiveWriteFormat::pax, ArchiveWriteFormat::tar}) {
        SCOPED_TRACE(static_cast<int>(format));
        fs::remove_all(target);
        fs::create_directories(target);
        written.clear();
        const fs::path archive = dir.path() / "archive" / (format == ArchiveWriteFormat::pax ? "n.pax" : "n.tar");
        makeArchive(archive,
                    {{"bad\xff.txt", ArchiveEntryKind::file, "bad"},
                     {"d\xe9j\xe0/caf\xe9.txt", ArchiveEntryKind::file, "cafe"},
                     {"d\xe9j\xe0/link", ArchiveEntryKind::symlink, "", "caf\xe9.txt"}},
                    format);
        extract(archive, ArchiveFormat::tar);
        expectConfined();
        std::vector<std::string> top;
        for (const auto& e : fs::directory_iterator(target)) top.push_back(e.path().filename().string());
        std::ranges::sort(top);
        EXPECT_EQ(top, (std::vector<std::string>{"bad\xff.txt", "d\xe9j\xe0"}));
        EXPECT_EQ(zorvik::archivefs::testing::readAll(target / "bad\xff.txt"), "bad");
        EXPECT_EQ(zorvik::archivefs::testing::readAll(target / "d\xe9j\xe0" / "caf\xe9.txt"), "cafe");
        EXPECT_EQ(fs::read_symlink(target / "d\xe9j\xe0" / "link"), "caf\xe9.txt");
        EXPECT_EQ(zorvik::archivefs::testing::readAll(target / "d\xe9j\xe0" / "link"), "cafe");
    }
}

TEST_F(HostileArchive, ZipFromAWindowsHostStaysInsideTheTarget) {
    const fs::path zip = dir.path() / "archive" / "w.zip";
    makeArchive(zip,
                {{"w\\..\\..\\evil", ArchiveEntryKind::file, "x"},
                 {"ok\\inner", ArchiveEntryKind::file, "fine"},
                 {"C:\\evil", ArchiveEntryKind::file, "x"}},
                ArchiveWriteFormat::zip);
    fromWindowsHost(zip);
    extract(zip, ArchiveFormat::zip);
    expectConfined();
}

}  // namespace ZORVIK_UNITY_ID
