#include "ArchiveFS/Library/ArchiveError.h"
#include "Commands/Archives/ArchiveNameText.h"
#include "Commands/Archives/ArchiveOpening.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using zorvik::archivefs::ArchiveError;
using Kind = ArchiveOpening::Kind;

TEST(ArchiveOpeningTest, ClassifiesNames) {
    const std::vector<std::pair<std::string, Kind>> cases{
        {"Report.ZIP", Kind::openAsLocation()},
        {".zip", Kind::ordinaryFile()},
        {"notes.zipx", Kind::ordinaryFile()},
        {"data.tar.zst", Kind::refuse(ArchiveRefusal::zstd)},
        {"data.tzst", Kind::refuse(ArchiveRefusal::zstd)},
        {"data.zst", Kind::refuse(ArchiveRefusal::zstd)},
        {".zst", Kind::ordinaryFile()},
        {"backup.zip.001", Kind::refuse(ArchiveRefusal::multiPart)},
        {"backup.7z.002", Kind::refuse(ArchiveRefusal::multiPart)},
        {"backup.tar.gz.001", Kind::refuse(ArchiveRefusal::multiPart)},
        {"backup.z01", Kind::refuse(ArchiveRefusal::multiPart)},
        {"backup.part1.rar", Kind::refuse(ArchiveRefusal::multiPart)},
        {"backup.PART001.rar", Kind::refuse(ArchiveRefusal::multiPart)},
        {"backup.rar", Kind::ordinaryFile()},
        {"backup.zip.1", Kind::ordinaryFile()},
        {"archive.tar.gz", Kind::openAsLocation()},
        {"file.gz", Kind::openAsLocation()},
        {"data.zst.001", Kind::ordinaryFile()},
        {"ÄRCHIV.7Z", Kind::openAsLocation()},
        // One user-perceived character before the suffix is enough; a lone combining mark is not
        // a character of its own.
        {"e\xCC\x81.zip", Kind::openAsLocation()},
        {"bad\xFF.tar", Kind::openAsLocation()},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(ArchiveOpening::classify(name), expected) << name;
}

TEST(ArchiveOpeningTest, MapsReaderErrorsToRefusals) {
    struct Case {
        ArchiveError error;
        std::string name;
        std::optional<ArchiveRefusal> expected;
    };
    const std::vector<Case> cases{
        {ArchiveError::passphraseRequired(), "a.7z", ArchiveRefusal::encrypted7z},
        {ArchiveError::passphraseRequired(), "a.zip", ArchiveRefusal::notReadable},
        {ArchiveError::encryptionNotSupported(), "A.7Z", ArchiveRefusal::encrypted7z},
        {ArchiveError::corrupt("Encrypted header"), "A.7Z", ArchiveRefusal::encrypted7z},
        {ArchiveError::corrupt("Encrypted header"), "A.zip", ArchiveRefusal::notReadable},
        {ArchiveError::notAnArchive("truncated"), "a.7z", ArchiveRefusal::notReadable},
        {ArchiveError::failed("x"), "a.tar", ArchiveRefusal::notReadable},
        {ArchiveError::io("read", EIO), "a.7z", std::nullopt},
        {ArchiveError::lengthMismatch("x"), "a.zip", std::nullopt},
        {ArchiveError::passphraseIncorrect(), "a.7z", std::nullopt},
        {ArchiveError::nestingTooDeep(), "a.zip", std::nullopt},
        {ArchiveError::fileChanged(), "a.zip", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ArchiveOpening::refusal(c.error, c.name), c.expected) << c.name;
}

TEST(ArchiveOpeningTest, RefusalQuestionAndFailureDialog) {
    const auto file = zorvik::filekitcore::FSPath::local("/tmp/secret.7z");
    const auto question = ArchiveOpening::refusalQuestion(ArchiveRefusal::encrypted7z, file);
    EXPECT_EQ(question.title, "Kein lesbares Archiv");
    EXPECT_EQ(question.message,
              "„secret.7z“ ist ein verschlüsseltes 7z-Archiv, auch die Dateinamen sind verschlüsselt. "
              "Zorvik liest es nicht. Dafür ein Programm wie 7-Zip verwenden.");
    EXPECT_EQ(question.proceedTitle, "Mit Standard-App öffnen");
    EXPECT_FALSE(question.destructive);
    EXPECT_FALSE(question.showsCancelKey);
    EXPECT_EQ(ArchiveOpening::message(ArchiveRefusal::zstd, "a.zst"),
              "„a.zst“ ist mit Zstandard komprimiert. Zorvik liest diese Archive nicht.");

    const auto failure = ArchiveOpening::failure(EACCES, file);
    EXPECT_EQ(failure, (PresentedError{"Archiv lässt sich nicht öffnen", EACCES, file, std::nullopt}));
}

TEST(ArchiveOpeningTest, NamesInTextsCannotForgeLines) {
    EXPECT_EQ(displayName("a\nb\x1B[31m\x7F\xC2\x85ok\xFF"), "a\u21B5b\u241B[31m\u2421\u2426ok\uFFFD");
    EXPECT_EQ(displayName("Größe é.zip"), "Größe é.zip");
    EXPECT_EQ(ArchiveOpening::message(ArchiveRefusal::notReadable, "x\n.zip"),
              "„x\u21B5.zip“ lässt sich nicht als Archiv lesen.");
}

}  // namespace ZORVIK_UNITY_ID
