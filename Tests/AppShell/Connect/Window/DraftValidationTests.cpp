// The SFTP, SMB and place drafts: what the form may save, and the first problem it reports.

#include "AppShell/Connect/Window/ConnectionDraft.h"
#include "AppShell/Connect/Window/SMBDraft.h"

#include <gtest/gtest.h>

#include <functional>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using filekitcore::ServerPathMapRules;
using filekitcore::Uuid;
using remotefs::QuickConnectAddressError;
using remotefs::ServerKind;
using E = ConnectionFieldError;
using SE = SMBFieldError;
using Reason = ServerPathMapRules::Reason;
using Side = ServerPathMapRules::Side;
using QKind = QuickConnectAddressError::Kind;

ConnectionDraft validSFTP() {
    ConnectionDraft d;
    d.host = "files.example.org";
    return d;
}

std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

ConnectionDraft::PathMapRow row(std::string zorvik, std::string server) {
    return ConnectionDraft::PathMapRow{Uuid::random(), std::move(zorvik), std::move(server)};
}

struct SFTPCase {
    const char* label;
    std::function<void(ConnectionDraft&)> edit;
    std::optional<E> expected;  // none: the draft validates
};

TEST(ConnectionDraftValidation, ReportsOnlyTheFirstProblemInFieldOrder) {
    const std::vector<SFTPCase> cases = {
        {"name of 100 characters", [](auto& d) { d.name = repeated("é", 100); }, std::nullopt},
        {"name of 101 characters", [](auto& d) { d.name = repeated("e\u0301", 101); }, E{E::Name{}}},
        {"tab inside the name", [](auto& d) { d.name = "a\tb"; }, E{E::Name{}}},
        {"name before host", [](auto& d) { d.name = repeated("x", 101); d.host = ""; }, E{E::Name{}}},
        {"empty host", [](auto& d) { d.host = "  "; }, E{E::Host{QuickConnectAddressError::of(QKind::empty)}}},
        {"host with a user", [](auto& d) { d.host = "bob@h"; }, E{E::Host{QuickConnectAddressError::of(QKind::invalidHost)}}},
        {"host with a port", [](auto& d) { d.host = "h:22"; }, E{E::Host{QuickConnectAddressError::of(QKind::invalidHost)}}},
        {"host with a path", [](auto& d) { d.host = "h/x"; }, E{E::Host{QuickConnectAddressError::of(QKind::invalidHost)}}},
        {"host beginning with -", [](auto& d) { d.host = "-oProxyCommand=x"; }, E{E::Host{QuickConnectAddressError::of(QKind::invalidHost)}}},
        {"user with @", [](auto& d) { d.user = "a@b"; }, E{E::User{}}},
        {"port 00022", [](auto& d) { d.port = "00022"; }, std::nullopt},
        {"port 0", [](auto& d) { d.port = "0"; }, E{E::Port{}}},
        {"port 65536", [](auto& d) { d.port = "65536"; }, E{E::Port{}}},
        {"port +22", [](auto& d) { d.port = "+22"; }, E{E::Port{}}},
        {"port 2 2", [](auto& d) { d.port = "2 2"; }, E{E::Port{}}},
        {"arabic digits", [](auto& d) { d.port = "٢٢"; }, E{E::Port{}}},
        {"six padded digits", [](auto& d) { d.port = "000022"; }, E{E::Port{}}},
        {"port before path map", [](auto& d) { d.port = "x"; d.pathMap = {row("rel", "")}; }, E{E::Port{}}},
        {"start folder 4096 bytes", [](auto& d) { d.startDirectory = "/" + repeated("a", 4095); }, std::nullopt},
        {"start folder 4097 bytes", [](auto& d) { d.startDirectory = "/" + repeated("a", 4096); }, E{E::StartDirectory{}}},
        {"start folder with tab", [](auto& d) { d.startDirectory = "/a\tb"; }, std::nullopt},
        {"start folder with NUL", [](auto& d) { d.startDirectory = std::string("/a\0b", 4); }, E{E::StartDirectory{}}},
        {"key file with tab", [](auto& d) { d.identityFile = "~/.ssh/a\tb"; }, E{E::IdentityFile{}}},
        {"doubled comma", [](auto& d) { d.jumpHost = "a,,b"; }, E{E::JumpHost{}}},
        {"trailing comma", [](auto& d) { d.jumpHost = "a,"; }, E{E::JumpHost{}}},
        {"scheme in a jump", [](auto& d) { d.jumpHost = "sftp://a"; }, E{E::JumpHost{}}},
        {"only zorvik side filled",
         [](auto& d) { d.pathMap = {row("/a", "")}; },
         E{E::PathMap{{0, Side::server, Reason::notAbsolute}}}},
        {"blank before the slash is not trimmed",
         [](auto& d) { d.pathMap = {row(" /a", "/b")}; },
         E{E::PathMap{{0, Side::zorvik, Reason::edgeWhitespace}}}},
        {"blank, valid, invalid rows",
         [](auto& d) { d.pathMap = {row("", ""), row("/a", "/b"), row("/c", "d")}; },
         E{E::PathMap{{2, Side::server, Reason::notAbsolute}}}},
        {"1025-byte path", [](auto& d) { d.pathMap = {row("/" + repeated("a", 1024), "/b")}; },
         E{E::PathMap{{0, Side::zorvik, Reason::tooLong}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto draft = validSFTP();
        c.edit(draft);
        auto result = draft.validated();
        if (c.expected) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.expected);
        } else {
            EXPECT_TRUE(result.has_value()) << result.error().message();
        }
    }
}

TEST(ConnectionDraftValidation, SixtyFiveRowsAreTooManyAtTheDraftIndexOfTheLastKeptRow) {
    auto draft = validSFTP();
    for (int i = 0; i < 64; ++i) {
        draft.pathMap.push_back(row("/z" + std::to_string(i), "/s"));
        if (i == 10) draft.pathMap.push_back(row("", ""));
    }
    EXPECT_TRUE(draft.validated().has_value());
    draft.pathMap.push_back(row("/z64", "/s"));
    auto result = draft.validated();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), (E{E::PathMap{{65, Side::zorvik, Reason::tooMany}}}));
    EXPECT_EQ(result.error().message(), "Ordner auf dem Server: Es sind höchstens 64 Zeilen möglich.");
}

TEST(ConnectionDraftValidation, RoundTripsAProfileAndTrimsWhatItStores) {
    remotefs::ConnectionProfile profile;
    profile.id = Uuid::random();
    profile.name = "Box";
    profile.host = "box";
    profile.pathMap = {{"/home/a", "/srv/a"}, {"/x", "/y"}};
    ConnectionDraft draft(profile);
    EXPECT_TRUE(draft.user.empty());
    EXPECT_TRUE(draft.port.empty());
    EXPECT_EQ(draft, ConnectionDraft(profile)) << "rows rebuilt with new ids compare equal";
    auto swapped = draft;
    std::swap(swapped.pathMap[0], swapped.pathMap[1]);
    EXPECT_NE(draft, swapped);
    EXPECT_EQ(draft.validated().value(), profile);

    draft.name = "  Box 2 \n";
    draft.host = " box ";
    draft.jumpHost = "a, bob@b ,c:2222";
    draft.port = "00022";
    auto saved = draft.validated().value();
    EXPECT_EQ(saved.name, "Box 2");
    EXPECT_EQ(saved.host, "box");
    EXPECT_EQ(saved.jumpHost, "a,bob@b,c:2222");
    EXPECT_EQ(saved.port, 22);
    EXPECT_EQ(saved.id, profile.id);

    ConnectionDraft fresh = validSFTP();
    EXPECT_NE(fresh.validated()->id, fresh.validated()->id) << "an unsaved draft gets a new id each time";
}

TEST(ConnectionDraftValidation, MessagesAreTheWindowsGermanTexts) {
    EXPECT_EQ((E{E::Host{QuickConnectAddressError::of(QKind::empty)}}).message(), "Der Rechnername ist ungültig.");
    EXPECT_EQ((E{E::JumpHost{}}).message(),
              "Der Sprung-Server ist ungültig (Form [benutzer@]rechner[:port], mehrere mit Komma).");
    EXPECT_EQ(message(QuickConnectAddressError::of(QKind::passwordInAddress)),
              "Passwörter gehören nicht in die Adresse. Zorvik fragt beim Verbinden danach.");
}

PlaceDraft place(std::string name, std::string share, std::string path) {
    return PlaceDraft(Uuid::random(), std::move(name), std::move(share), std::move(path));
}

struct PlaceCase {
    const char* label;
    ServerKind kind;
    std::vector<PlaceDraft> drafts;
    std::optional<PlaceIssue> issue;
    std::vector<std::pair<std::string, std::string>> stored;  // name and path of each place
};

TEST(PlaceDraftValidation, TableOfRows) {
    using C = PlaceIssue::Column;
    using R = PlaceIssue::Reason;
    std::vector<PlaceDraft> sixtyFiveWithBlankLast;
    for (int i = 0; i < 65; ++i) sixtyFiveWithBlankLast.push_back(place("", "", "/p" + std::to_string(i)));
    sixtyFiveWithBlankLast.push_back(place("", "", ""));
    const std::vector<PlaceCase> cases = {
        {"blank row between valid rows keeps later indices", ServerKind::sftp,
         {place("A", "", "/a"), place("", "", ""), place("C", "", "c")}, PlaceIssue{2, C::path, R::pathNotAbsolute}, {}},
        {"tooMany on the last row even when blank", ServerKind::sftp, sixtyFiveWithBlankLast,
         PlaceIssue{65, C::name, R::tooMany}, {}},
        {"empty SMB share", ServerKind::smb, {place("x", "", "a")}, PlaceIssue{0, C::share, R::shareRequired}, {}},
        {"share with slash", ServerKind::smb, {place("x", "a/b", "")}, PlaceIssue{0, C::share, R::shareInvalid}, {}},
        {"share with backslash", ServerKind::smb, {place("x", "a\\b", "")}, PlaceIssue{0, C::share, R::shareInvalid}, {}},
        {"SMB path normalised, unnamed", ServerKind::smb, {place("", "Data", "//a//b/"), place("", "Media", "")}, std::nullopt,
         {{"Data / b", "a/b"}, {"Media", ""}}},
        {"empty SFTP path", ServerKind::sftp, {place("x", "", "")}, PlaceIssue{0, C::path, R::pathNotAbsolute}, {}},
        {"dot-dot piece", ServerKind::sftp, {place("x", "", "/a/../b")}, PlaceIssue{0, C::path, R::pathInvalid}, {}},
        {"4097 bytes before the slash test", ServerKind::sftp, {place("x", "", std::string(4097, 'a'))},
         PlaceIssue{0, C::path, R::pathInvalid}, {}},
        {"4096 bytes pass", ServerKind::sftp, {place("x", "", "/" + std::string(4095, 'a'))}, std::nullopt,
         {{"x", "/" + std::string(4095, 'a')}}},
        {"SFTP default names", ServerKind::sftp, {place("", "", "/srv/www/"), place("", "", "/")}, std::nullopt,
         {{"www", "/srv/www"}, {"/", "/"}}},
        {"control in name", ServerKind::sftp, {place("a\nb", "", "/")}, PlaceIssue{0, C::name, R::nameInvalid}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto result = PlaceDraft::validated(c.drafts, c.kind);
        if (c.issue) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.issue);
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error().message();
        ASSERT_EQ(result->size(), c.stored.size());
        for (std::size_t i = 0; i < c.stored.size(); ++i) {
            EXPECT_EQ((*result)[i].name(), c.stored[i].first);
            EXPECT_EQ((*result)[i].path(), c.stored[i].second);
            EXPECT_EQ((*result)[i].share().has_value(), c.kind == ServerKind::smb);
        }
    }
}

TEST(SMBDraftValidation, FirstErrorAndRoundTrip) {
    remotefs::SMBProfile profile{Uuid::random(), "NAS", "nas", "bob", std::nullopt, false, std::nullopt};
    remotefs::ServerPlace data(Uuid::random(), "Daten", std::string("Data"), "a");
    SMBDraft draft(profile, {data});
    EXPECT_TRUE(draft.port.empty());
    auto ok = draft.validated();
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->profile, profile);
    EXPECT_EQ(ok->places, std::vector<remotefs::ServerPlace>{data});

    auto moved = SMBDraft(profile, {data, remotefs::ServerPlace(Uuid::random(), "B", std::string("B"), "")});
    auto reordered = moved;
    std::swap(reordered.places[0], reordered.places[1]);
    EXPECT_NE(moved, reordered);

    struct Case {
        const char* label;
        std::function<void(SMBDraft&)> edit;
        SE expected;
    };
    const std::vector<Case> cases = {
        {"long name before empty host", [](auto& d) { d.name = repeated("n", 101); d.host = ""; }, SE{SE::Name{}}},
        {"empty host", [](auto& d) { d.host = ""; }, SE{SE::Host{QuickConnectAddressError::of(QKind::empty)}}},
        {"empty user before port", [](auto& d) { d.user = " "; d.port = "x"; }, SE{SE::UserMissing{}}},
        {"user with control", [](auto& d) { d.user = "a\x01"; }, SE{SE::User{}}},
        {"port 65536", [](auto& d) { d.port = "65536"; }, SE{SE::Port{}}},
        {"place without share", [](auto& d) { d.places[0].share = ""; },
         SE{SE::Place{{0, PlaceIssue::Column::share, PlaceIssue::Reason::shareRequired}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto d = draft;
        c.edit(d);
        auto result = d.validated();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.expected);
    }
    EXPECT_EQ((SE{SE::UserMissing{}}).message(), "Ein SMB-Server braucht einen Benutzer.");
    EXPECT_EQ((SE{SE::Place{{0, PlaceIssue::Column::name, PlaceIssue::Reason::tooMany}}}).message(),
              "Orte: Es sind höchstens 64 Orte möglich.");
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
