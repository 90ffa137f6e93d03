#include "Commands/Compare/CompareModel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <unordered_set>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using zorvik::filekitcore::FileItem;
using zorvik::filekitcore::FileID;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::SFTPConnectionID;

const std::string precomposed = "\xC3\xA4";   // ä
const std::string decomposed = "a\xCC\x88";   // a + combining diaeresis

TEST(CompareModelTest, DefaultOptionsAreRecursiveWithoutLimitsHiddenEntriesOrContent) {
    const CompareOptions options;
    EXPECT_TRUE(options.recursive);
    EXPECT_EQ(options.maxDepth, std::nullopt);
    EXPECT_FALSE(options.includeHidden);
    EXPECT_FALSE(options.checkContent);
    EXPECT_EQ(options.direction, CompareDirectionMode::both);
    CompareOptions limited;
    limited.maxDepth = 0;
    EXPECT_NE(limited, options);
    EXPECT_EQ(std::unordered_set<CompareOptions>({options, CompareOptions{}}).size(), 1u);
}

// Row ids compare their components by the bytes: on a volume that keeps names as bytes the two
// spellings of "ä" are two files and so two rows.
TEST(CompareModelTest, RowIDsCompareComponentsByTheirBytes) {
    struct Case {
        CompareRowID a, b;
        bool equal;
    };
    const Case cases[] = {
        {{{precomposed}, 0}, {{decomposed}, 0}, false},
        {{{"x", "Stra" + precomposed}, 0}, {{"x", "Stra" + decomposed}, 0}, false},
        {{{"x", "Stra" + precomposed}, 0}, {{"x", "Stra" + precomposed}, 0}, true},
        {{{"ordner", "a"}, 0}, {{"ordner", "A"}, 0}, false},
        {{{"a"}, 0}, {{"a"}, 1}, false},
        {{{"a", "b"}, 0}, {{"a"}, 0}, false},
        {{{}, 0}, {{}, 0}, true},
        // Not UTF-8: bytes only; never equal to the replacement spelling.
        {{{"\xFF" "a"}, 0}, {{"\xFF" "a"}, 0}, true},
        {{{"\xFF" "a"}, 0}, {{"\xEF\xBF\xBD" "a"}, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.relativePath.size();
        if (c.equal) {
            EXPECT_EQ(std::hash<CompareRowID>{}(c.a), std::hash<CompareRowID>{}(c.b));
        }
    }
    const std::unordered_set<CompareRowID> ids{{{precomposed}, 0}, {{decomposed}, 0}, {{decomposed}, 1}, {{precomposed}, 0}};
    EXPECT_EQ(ids.size(), 3u);
}

TEST(CompareModelTest, RowsCompareAllFieldsAndHashAlikeWhenEqual) {
    CompareRow row;
    row.id = {{"docs", precomposed}, 0};
    row.relativePath = row.id.relativePath;
    row.left = FileItem{};
    row.left->id = FileID::inode(1, 2);
    row.left->name = precomposed;
    row.state = CompareState::onlyLeft();
    row.direction = CompareDirection::toRight;

    CompareRow same = row;
    EXPECT_EQ(row, same);
    EXPECT_EQ(std::hash<CompareRow>{}(row), std::hash<CompareRow>{}(same));

    const std::function<void(CompareRow&)> changes[] = {
        [](CompareRow& r) { r.right = FileItem{}; },
        [](CompareRow& r) { r.state = CompareState::different(); },
        [](CompareRow& r) { r.contentChecked = true; },
        [](CompareRow& r) { r.isFolder = true; },
        [](CompareRow& r) { r.isBundle = true; },
        [](CompareRow& r) { r.insideBundle = true; },
        [](CompareRow& r) { r.direction = std::nullopt; },
        [](CompareRow& r) { r.wasEntered = true; },
        [](CompareRow& r) { r.hasUnlistedEntries = true; },
        [](CompareRow& r) { r.hiddenNotCopied = true; },
        [](CompareRow& r) { r.timeIsLocal = true; },
        [](CompareRow& r) { r.left->name = decomposed; },
        [](CompareRow& r) { r.id.relativePath = r.relativePath = {"docs", decomposed}; },
        [](CompareRow& r) { r.id.variant = 1; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        CompareRow other = row;
        changes[i](other);
        EXPECT_NE(row, other) << i;
    }
}

TEST(CompareModelTest, PayloadsCountOnlyWhereTheCaseCarriesThem) {
    EXPECT_NE(CompareState::notCompared(CompareSkipReason::cloud), CompareState::notCompared(CompareSkipReason::otherDevice));
    EXPECT_EQ(CompareState::notCompared(CompareSkipReason::cloud), CompareState::notCompared(CompareSkipReason::cloud));
    EXPECT_NE(CompareState::same(), CompareState::notCompared(CompareSkipReason::unreadable));

    const FSEndpoint a = FSEndpoint::sftp(SFTPConnectionID());
    const FSEndpoint b = FSEndpoint::sftp(SFTPConnectionID());
    EXPECT_EQ(CompareEndReason::connectionLost(a), CompareEndReason::connectionLost(a));
    EXPECT_NE(CompareEndReason::connectionLost(a), CompareEndReason::connectionLost(b));
    EXPECT_NE(CompareEndReason::cancelled(), CompareEndReason::entriesSkipped());

    EXPECT_EQ(CompareError::rootUnreadable(CompareSide::left, ETIMEDOUT), CompareError::rootUnreadable(CompareSide::left, ETIMEDOUT));
    EXPECT_NE(CompareError::rootUnreadable(CompareSide::left, ETIMEDOUT), CompareError::rootUnreadable(CompareSide::left, EIO));
    EXPECT_NE(CompareError::rootUnreadable(CompareSide::left, EIO), CompareError::rootUnreadable(CompareSide::right, EIO));
    EXPECT_NE(CompareError::rootNotAFolder(CompareSide::left), CompareError::archiveTruncated(CompareSide::left));

    EXPECT_EQ(CompareOutcome::failed(CompareError::rootNotAFolder(CompareSide::right)),
              CompareOutcome::failed(CompareError::rootNotAFolder(CompareSide::right)));
    EXPECT_NE(CompareOutcome::incomplete(CompareEndReason::cancelled()), CompareOutcome::complete());
    EXPECT_NE(CompareOutcome::incomplete(CompareEndReason::cancelled()),
              CompareOutcome::incomplete(CompareEndReason::tooManyStalledListings()));

    EXPECT_EQ(CompareSyncMark::failed(EACCES), CompareSyncMark::failed(EACCES));
    EXPECT_NE(CompareSyncMark::failed(EACCES), CompareSyncMark::failed(std::nullopt));
    EXPECT_NE(CompareSyncMark::changedSinceCompare(), CompareSyncMark::incompleteBundle());

    const std::unordered_set<CompareOutcome> outcomes{
        CompareOutcome::complete(), CompareOutcome::complete(), CompareOutcome::incomplete(CompareEndReason::connectionLost(a)),
        CompareOutcome::incomplete(CompareEndReason::connectionLost(a)), CompareOutcome::incomplete(CompareEndReason::connectionLost(b))};
    EXPECT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(std::unordered_set<CompareProgress>({{1, 2, 3}, {1, 2, 3}, {1, 2, 4}}).size(), 2u);
}

TEST(CompareModelTest, SkipReasonAndFilterTexts) {
    const std::pair<CompareSkipReason, std::string> reasons[] = {
        {CompareSkipReason::unreadable, "nicht lesbar"},
        {CompareSkipReason::cloud, "Cloud-Ordner"},
        {CompareSkipReason::otherDevice, "anderer Datenträger"},
        {CompareSkipReason::noAnswer, "keine Antwort"},
        {CompareSkipReason::dataless, "nicht geladen (iCloud)"},
        {CompareSkipReason::depthLimit, "Tiefe erreicht"},
        {CompareSkipReason::unsafeName, "unsicherer Name"},
        {CompareSkipReason::notExtractable, "nicht herauskopierbar"},
        {CompareSkipReason::sizeUnknown, "Größe unbekannt"},
    };
    for (const auto& [reason, text] : reasons) EXPECT_EQ(userText(reason), text);

    const std::string titles[] = {"Unterschiede", "Verschieden", "Unklar", "Nur links", "Nur rechts", "Gleich", "Alle"};
    ASSERT_EQ(std::size(allCompareFilters), std::size(titles));
    for (std::size_t i = 0; i < std::size(titles); ++i) EXPECT_EQ(CompareFilterText::title(allCompareFilters[i]), titles[i]);
    EXPECT_EQ(CompareFilterText::label(CompareFilter::unclear, 3), "Unklar: 3");
    EXPECT_EQ(CompareFilterText::segmentLabel("Gleich", 1200), "Gleich: 1200");
}

TEST(CompareModelTest, EndReasonErrorAndOutcomeTexts) {
    const FSEndpoint known = FSEndpoint::sftp(SFTPConnectionID());
    const auto serverName = [&](const FSEndpoint& e) -> std::optional<std::string> {
        if (e == known) return "Büro";
        return std::nullopt;
    };
    EXPECT_EQ(CompareEndReason::cancelled().userText(serverName), "abgebrochen");
    EXPECT_EQ(CompareEndReason::tooManyStalledListings().userText(serverName), "zu viele Ordner ohne Antwort");
    EXPECT_EQ(CompareEndReason::entriesSkipped().userText(serverName), "Einträge übersprungen");
    EXPECT_EQ(CompareEndReason::connectionLost(known).userText(serverName), "Verbindung zu Büro verloren");
    EXPECT_EQ(CompareEndReason::connectionLost(FSEndpoint::sftp(SFTPConnectionID())).userText(serverName),
              "Verbindung zu einem Server verloren");
    EXPECT_EQ(CompareEndReason::connectionLost(known).userText({}), "Verbindung zu einem Server verloren");

    const std::tuple<CompareError, std::string> errors[] = {
        {CompareError::rootUnreadable(CompareSide::left, ETIMEDOUT), "Der linke Ordner lässt sich nicht lesen."},
        {CompareError::rootUnreadable(CompareSide::right, std::nullopt), "Der rechte Ordner lässt sich nicht lesen."},
        {CompareError::rootNotAFolder(CompareSide::left), "Links steht kein Ordner."},
        {CompareError::rootNotAFolder(CompareSide::right), "Rechts steht kein Ordner."},
        {CompareError::archiveTruncated(CompareSide::left), "Das linke Archiv hat zu viele Einträge für einen Vergleich."},
        {CompareError::archiveTruncated(CompareSide::right), "Das rechte Archiv hat zu viele Einträge für einen Vergleich."},
        {CompareError::archiveChangedOnServer(CompareSide::left),
         "Das linke Archiv wurde auf dem Server geändert. Bitte neu laden."},
        {CompareError::archiveChangedOnServer(CompareSide::right),
         "Das rechte Archiv wurde auf dem Server geändert. Bitte neu laden."},
    };
    for (const auto& [error, text] : errors) {
        EXPECT_EQ(error.userText(), text);
        EXPECT_EQ(CompareOutcome::failed(error).incompleteText(serverName), text);
    }

    EXPECT_EQ(CompareOutcome::complete().incompleteText(serverName), std::nullopt);
    EXPECT_EQ(CompareOutcome::incomplete(CompareEndReason::entriesSkipped()).incompleteText(serverName),
              "unvollständig (Einträge übersprungen)");
    EXPECT_EQ(CompareOutcome::incomplete(CompareEndReason::connectionLost(known)).incompleteText(serverName),
              "unvollständig (Verbindung zu Büro verloren)");
}

TEST(CompareModelTest, ActivityTitleAndProgressText) {
    EXPECT_EQ(CompareRunText::activityTitle(FSPath::local("/"), FSPath::local("/home/a/B")), "Vergleich: / \u2194 B");
    EXPECT_EQ(CompareRunText::activityTitle(FSPath::local("/srv/Fotos"), FSPath::local(std::vector<std::string>{}, false)),
              "Vergleich: Fotos \u2194 ");
    EXPECT_EQ(CompareRunText::progressText({3, 120, 0}, true), "Ordner: 3, Dateien: 120");
    EXPECT_EQ(CompareRunText::progressText({3, 120, 1'500'000}, false), "Ordner: 3, Dateien: 120");
    EXPECT_EQ(CompareRunText::progressText({3, 120, 1'500'000}, true), "Ordner: 3, Dateien: 120, gelesen: 1,5 MB");
}

}  // namespace ZORVIK_UNITY_ID
