#include "PaneUI/PathBar/PathBarModel.h"

#include "Commands/Archives/ArchiveStatus.h"

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using commands::ArchiveStagingStatus;
using commands::ArchiveStatus;
using Origin = commands::SearchResultsSnapshot::Origin;
using filekitcore::ArchiveID;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::SFTPConnectionID;

std::vector<std::string> titles(const PathBarModel::Stations& stations) {
    std::vector<std::string> out;
    for (const auto& station : stations) out.push_back(station.title);
    return out;
}

TEST(PathBarModel, StationsOfFoldersBelowTheirRoot) {
    const SFTPConnectionID server;
    struct Case {
        const char* name;
        FSPath path;
        std::optional<FSPath> root;
        std::vector<std::string> titles;
    };
    const std::vector<Case> cases{
        {"the local root", FSPath::local("/"), std::nullopt, {"/"}},
        {"below a volume root", FSPath::local("/media/anna/Daten/Fotos/2024"), FSPath::local("/media/anna/Daten"),
         {"Fotos", "2024"}},
        {"the volume root itself", FSPath::local("/media/anna/Daten"), FSPath::local("/media/anna/Daten"), {}},
        {"outside the root", FSPath::local("/home/anna"), FSPath::local("/media/anna/Daten"), {"/", "home", "anna"}},
        {"a server path", FSPath(FSEndpoint::sftp(server), "/srv/www"), std::nullopt, {"/", "srv", "www"}},
        {"a relative path", FSPath::local(std::vector<std::string>{"a", "b"}, false), std::nullopt, {"a", "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(titles(PathBarModel::components(c.path, c.root)), c.titles) << c.name;
    }

    const auto below = PathBarModel::components(FSPath::local("/media/anna/Daten/Fotos/2024"),
                                                FSPath::local("/media/anna/Daten"));
    ASSERT_EQ(below.size(), 2u);
    EXPECT_TRUE(below[0].path.sameSpelling(FSPath::local("/media/anna/Daten/Fotos")));
    EXPECT_TRUE(below[1].path.sameSpelling(FSPath::local("/media/anna/Daten/Fotos/2024")));
    const auto remote = PathBarModel::components(FSPath(FSEndpoint::sftp(server), "/srv"), std::nullopt);
    EXPECT_EQ(remote[0].path, FSPath(FSEndpoint::sftp(server), "/"));
}

TEST(PathBarModel, BadUTF8KeepsItsBytesInThePath) {
    const std::string bad = "Bericht\xff";
    const auto stations = PathBarModel::components(FSPath::local({"tmp", bad}, true), std::nullopt);
    ASSERT_EQ(stations.size(), 3u);
    EXPECT_EQ(stations[2].title, bad);
    EXPECT_EQ(stations[2].path.components().back(), bad);
}

TEST(PathBarModel, ArchiveStationsRunThroughEveryEnclosingArchive) {
    // /Users/anna/a.zip holds x/b.tar; the pane shows docs inside b.tar.
    const ArchiveID outer;
    const ArchiveID inner;
    const FSPath zipFile = FSPath::local("/Users/anna/a.zip");
    const FSPath tarInZip(FSEndpoint::archive(outer), "/x/b.tar");
    const FSPath docs(FSEndpoint::archive(inner), "/docs");

    const auto stations = PathBarModel::components(docs, tarInZip, {zipFile}, FSPath::local("/"));
    EXPECT_EQ(titles(stations), (std::vector<std::string>{"Users", "anna", "a.zip", "x", "b.tar", "docs"}));
    EXPECT_EQ(stations[2].path, FSPath(FSEndpoint::archive(outer), {}, true));
    EXPECT_EQ(stations[3].path, FSPath(FSEndpoint::archive(outer), "/x"));
    EXPECT_EQ(stations[4].path, FSPath(FSEndpoint::archive(inner), {}, true));
    EXPECT_EQ(stations[5].path, docs);

    // Directly on a volume: the folders below its root, the archive, the folders inside.
    const auto onVolume = PathBarModel::components(FSPath(FSEndpoint::archive(outer), "/x"),
                                                   FSPath::local("/media/anna/Daten/Fotos/a.zip"), {},
                                                   FSPath::local("/media/anna/Daten"));
    EXPECT_EQ(titles(onVolume), (std::vector<std::string>{"Fotos", "a.zip", "x"}));

    // An origin without a parent gives just the archive's station and the folders inside.
    const auto orphan = PathBarModel::components(docs, FSPath(FSEndpoint::local(), {}, true), {}, std::nullopt);
    EXPECT_EQ(titles(orphan), (std::vector<std::string>{"/", "docs"}));
}

TEST(PathBarModel, ResultsTexts) {
    struct Case {
        std::string title;
        Origin origin;
        bool incomplete;
        std::string text;
    };
    const std::vector<Case> cases{
        {"*.txt", Origin::search(), false, "Suchergebnis: *.txt"},
        {"*.txt", Origin::search(), true, "Suchergebnis: *.txt · unvollständig"},
        {"a ↔ b", Origin::compare(), false, "Vergleich: a ↔ b"},
        {"", Origin::terminal(12, 3, true), true, "Terminal: 12 Pfade · unvollständig (3 nicht gefunden)"},
        {"", Origin::terminal(12, 0, false), false, "Terminal: 12 Pfade"},
        {"", Origin::terminal(12345, 1, false), false, "Terminal: 12345 Pfade (1 nicht gefunden)"},
    };
    for (const Case& c : cases) EXPECT_EQ(PathBarModel::resultsText(c.title, c.origin, c.incomplete), c.text);
}

TEST(PathBarModel, ArchiveStatusAndStagingTexts) {
    EXPECT_EQ(PathBarModel::percentText(0.125), "13 %");
    EXPECT_EQ(PathBarModel::percentText(0.124), "12 %");
    EXPECT_EQ(PathBarModel::percentText(1.0), "100 %");

    using Line = PathBarModel::StatusLineText;
    struct Case {
        ArchiveStatus status;
        Line line;
    };
    const std::vector<Case> cases{
        {ArchiveStatus::indexing(std::nullopt, 0), {"Archiv wird gelesen …", true, false}},
        {ArchiveStatus::indexing(std::nullopt, 1500), {"Archiv wird gelesen … 1500 Einträge", true, false}},
        {ArchiveStatus::indexing(0.125, 1500), {"Archiv wird gelesen … 13 %", true, false}},
        {ArchiveStatus::reading(std::nullopt), {"Eintrag wird gelesen …", false, false}},
        {ArchiveStatus::reading(0.5), {"Eintrag wird gelesen … 50 %", false, false}},
        {ArchiveStatus::changed(), {"Archiv geändert – neu lesen", false, false}},
        {ArchiveStatus::serverChanged(), {"Archiv auf dem Server geändert", false, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(PathBarModel::archiveStatusText(c.status), c.line) << c.line.text;

    EXPECT_EQ(PathBarModel::stagingText({"big.zip", std::nullopt}), "„big.zip“ wird geladen …");
    EXPECT_EQ(PathBarModel::stagingText({"big.zip", 0.42}), "„big.zip“ wird geladen … 42 %");
}

TEST(PathBarModel, WatcherTexts) {
    EXPECT_EQ(PathBarModel::watcherText(commands::WatcherStatus::events), "inotify");
    EXPECT_EQ(PathBarModel::watcherText(commands::WatcherStatus::polling), "⟳ Polling");
    EXPECT_EQ(PathBarModel::watcherText(commands::WatcherStatus::unavailable), "kein Watcher");
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
