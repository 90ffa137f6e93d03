// The search window's status line for every state of the store, its counted forms and losses.

#include "AppShell/Search/SearchStatusText.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::SearchWindowStore;
using filekitcore::FSPath;
using search::SearchFailure;
using search::SearchProgress;
using search::SearchSummary;
using search::SkippedDirectory;
using State = SearchWindowStore::State;

SkippedDirectory skipped(SkippedDirectory::Reason reason) {
    SkippedDirectory s;
    s.path = FSPath::local("/Daten/x");
    s.reason = reason;
    return s;
}

TEST(SearchStatusText, EveryStateReadsAsItsLine) {
    const FSPath root = FSPath::local("/Daten");
    SearchProgress progress;
    progress.directoriesVisited = 40;
    progress.entriesSeen = 873;
    progress.currentDirectory = FSPath::local("/Daten/Projekte");
    SearchSummary plain;
    plain.directoriesVisited = 1;
    plain.entriesSeen = 1;
    SearchSummary lossy;
    lossy.directoriesVisited = 3;
    lossy.entriesSeen = 2;
    lossy.skippedDirectories = {skipped(SkippedDirectory::Reason::unreadable),
                                skipped(SkippedDirectory::Reason::truncated)};
    lossy.skippedEntries = 1;
    SearchSummary contents;
    contents.contentSkipped = 5;
    contents.contentTimedOut = 2;
    contents.contentSuspended = 1;
    SearchSummary everyFolder;
    for (auto reason : {SkippedDirectory::Reason::timedOut, SkippedDirectory::Reason::cloudProvider,
                        SkippedDirectory::Reason::dataless, SkippedDirectory::Reason::otherDevice,
                        SkippedDirectory::Reason::timedOut, SkippedDirectory::Reason::timedOut})
        everyFolder.skippedDirectories.push_back(skipped(reason));

    struct Case {
        const char* name;
        State state;
        std::optional<SearchProgress> progress;
        std::int64_t hits;
        FSPath root;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"idle", State::idle(), std::nullopt, 0, root, ""},
        {"started, nothing yet", State::running(), std::nullopt, 0, root, "0 Treffer in /Daten"},
        {"running", State::running(), progress, 12, root,
         "12 Treffer in /Daten · 40 Ordner · 873 Einträge · /Daten/Projekte"},
        {"one of each", State::running(), SearchProgress{1, 1, FSPath::local("/")}, 1, FSPath::local("/"),
         "1 Treffer in / · 1 Ordner · 1 Eintrag · /"},
        {"stopped", State::stopped(), progress, 2, root, "2 Treffer in /Daten · abgebrochen"},
        {"done without losses", State::done(plain), std::nullopt, 0, root, "0 Treffer in /Daten · 1 Ordner · 1 Eintrag"},
        {"done, a cut-short folder counts as unreadable", State::done(lossy), std::nullopt, 3, root,
         "3 Treffer in /Daten · 3 Ordner · 2 Einträge · 2 Ordner nicht lesbar, 1 Eintrag übersprungen"},
        {"too many timeouts", State::failed(SearchFailure::tooManyTimeouts(17)), progress, 4, root,
         "Zu viele Ordner antworten nicht \u2014 Lauf abgebrochen"},
        {"root without errno", State::failed(SearchFailure::root(std::nullopt)), std::nullopt, 0, root,
         "Die Suchwurzel ist nicht lesbar."},
        {"root with errno", State::failed(SearchFailure::root(EACCES)), std::nullopt, 0, root,
         "Keine Berechtigung für die Suchwurzel."},
        {"relative root", State::running(), std::nullopt, 2, FSPath::local("a/b"), "2 Treffer in a/b"},
    };
    for (const Case& c : cases) EXPECT_EQ(SearchStatusText::text(c.state, c.progress, c.hits, c.root), c.line) << c.name;

    EXPECT_EQ(SearchStatusText::losses(contents),
              "2 Inhalte übersprungen, 2 Inhalte übersprungen (Suchmuster rechnet zu lange), "
              "1 Inhalt übersprungen (Regex-Suche bis zum Neustart ausgesetzt)");
    EXPECT_EQ(SearchStatusText::losses(everyFolder),
              "1 Ordner auf anderem Gerät, 1 Ordner nicht geladen, 1 Ordner in Cloud-Speicher übersprungen, "
              "3 Ordner haben nicht geantwortet");
    EXPECT_EQ(SearchStatusText::losses(SearchSummary{}), "");
}

TEST(SearchStatusText, CountedTextsHaveAFormForOneAndOneForEveryOtherCount) {
    using Text = std::string (*)(std::int64_t);
    const std::vector<std::tuple<Text, std::string, std::string, std::string>> cases = {
        {SearchStatusText::folderCount, "1 Ordner", "0 Ordner", "2 Ordner"},
        {SearchStatusText::entryCount, "1 Eintrag", "0 Einträge", "2 Einträge"},
        {SearchStatusText::unreadableFolderCount, "1 Ordner nicht lesbar", "0 Ordner nicht lesbar", "2 Ordner nicht lesbar"},
        {SearchStatusText::timedOutFolderCount, "1 Ordner hat nicht geantwortet", "0 Ordner haben nicht geantwortet",
         "2 Ordner haben nicht geantwortet"},
        {SearchStatusText::skippedEntryCount, "1 Eintrag übersprungen", "0 Einträge übersprungen", "2 Einträge übersprungen"},
        {SearchStatusText::skippedContentCount, "1 Inhalt übersprungen", "0 Inhalte übersprungen", "2 Inhalte übersprungen"},
    };
    for (const auto& [text, one, zero, two] : cases) {
        EXPECT_EQ(text(1), one);
        EXPECT_EQ(text(0), zero);
        EXPECT_EQ(text(2), two);
    }
    EXPECT_EQ(SearchStatusText::hitCount(1, FSPath::local("/a")), "1 Treffer in /a");
    EXPECT_EQ(SearchStatusText::join({"", "a", "", "b"}), "a · b");
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
