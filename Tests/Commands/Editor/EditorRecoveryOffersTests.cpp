// The recovery offers over a real crash-copy folder and a real workspace store: the order of the
// questions, what each answer does, the checks after an answer, and which copies a server
// connection brings up.

#include "Commands/Editor/EditorRecoveryOffers.h"
#include "Commands/Workspace/WorkspaceFixture.h"
#include "FileKitCore/Remote/RemoteConnection.h"

#include <deque>
#include <fstream>

using namespace zorvik::testsupport;

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::commands::EditorRecoveryOffers;
using zorvik::commands::EditorRecoveryStore;
using zorvik::commands::PendingRecovery;
using zorvik::commands::RecoveryChoice;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::RemoteLabel;
using zorvik::filekitcore::SFTPConnectionID;

// Records every question and answers when the test says, oldest question first.
class ScriptedAsker : public zorvik::commands::EditorRecoveryAsking {
public:
    std::vector<Uuid> asked;  // the snapshots and damaged files asked about, in order
    std::deque<std::function<void(RecoveryChoice)>> open;

    void askRecovery(const EditorRecoverySnapshot& snapshot, std::function<void(RecoveryChoice)> answer) override {
        asked.push_back(snapshot.id);
        open.push_back(std::move(answer));
    }
    void askDamagedRecovery(const zorvik::commands::DamagedRecovery& file,
                            std::function<void(RecoveryChoice)> answer) override {
        asked.push_back(file.id);
        open.push_back(std::move(answer));
    }
    void answer(RecoveryChoice choice) {
        ASSERT_FALSE(open.empty()) << "no question is open";
        auto next = std::move(open.front());
        open.pop_front();
        next(choice);
    }
};

// Has no damaged-file question of its own.
class PlainAsker : public zorvik::commands::EditorRecoveryAsking {
public:
    std::vector<Uuid> asked;
    void askRecovery(const EditorRecoverySnapshot& snapshot, std::function<void(RecoveryChoice)> answer) override {
        asked.push_back(snapshot.id);
        answer(RecoveryChoice::later);
    }
};

Uuid numbered(std::uint8_t n) {
    Uuid id = *Uuid::parse("5E000000-0000-4000-8000-000000000000");
    id.bytes[15] = n;
    return id;
}

class EditorRecoveryOffersTest : public WorkspaceFixture {
protected:
    std::vector<std::shared_ptr<FakeEditor>> made;
    EditorRecoveryStore recovery{temp.path() / "recovery"};
    std::shared_ptr<ScriptedAsker> asker = std::make_shared<ScriptedAsker>();
    std::shared_ptr<EditorRecoveryOffers> offers;
    std::vector<std::string> failures;
    std::vector<Uuid> connectAsked;
    const FSEndpoint server = FSEndpoint::sftp(SFTPConnectionID());

    void SetUp() override {
        buildDefault();
        store->editorFactory = [this](const auto&) {
            made.push_back(std::make_shared<FakeEditor>());
            return made.back();
        };
        offers = makeOffers(asker);
    }
    std::shared_ptr<EditorRecoveryOffers> makeOffers(std::shared_ptr<zorvik::commands::EditorRecoveryAsking> who) {
        auto made = EditorRecoveryOffers::make(recovery, store, std::move(who));
        made->onFailure = [this](const std::string& text) { failures.push_back(text); };
        made->connectServer = [this](const EditorRecoverySnapshot& s) { connectAsked.push_back(s.id); };
        return made;
    }

    EditorRecoverySnapshot snapshot(std::uint8_t n, std::string path, std::optional<std::string> connection = {},
                                    std::optional<std::string> account = {}) {
        EditorRecoverySnapshot s;
        s.id = numbered(n);
        s.path = std::move(path);
        s.connectionName = std::move(connection);
        s.text = "ungesichert " + std::to_string(n);
        s.written = std::chrono::sys_days(std::chrono::year(2026) / 1 / 1) + std::chrono::seconds(n);
        if (account) s.accountDigest = EditorRecoverySnapshot::digest(*account);
        return s;
    }
    void keep(const EditorRecoverySnapshot& s) { ASSERT_TRUE(recovery.write(s).has_value()); }
    std::vector<Uuid> kept() {
        std::vector<Uuid> ids;
        for (const auto& c : recovery.pending().value_or(std::vector<PendingRecovery>{})) ids.push_back(c.head.id);
        return ids;
    }
    // Starts a pass; the flag turns true when it has ended.
    std::shared_ptr<bool> atStart() {
        auto done = std::make_shared<bool>(false);
        offers->offerAtStart([done] { *done = true; });
        return done;
    }
    std::shared_ptr<bool> onConnect(const RemoteLabel& label) {
        auto done = std::make_shared<bool>(false);
        offers->offerOnConnect(label, server, local, [done] { *done = true; });
        return done;
    }
};

TEST_F(EditorRecoveryOffersTest, AsksOneSnapshotAtATimeInTheStoresOrderAndLaterKeepsThem) {
    keep(snapshot(2, "/home/anna/b.txt"));
    keep(snapshot(1, "/home/anna/a.txt"));
    auto done = atStart();
    EXPECT_EQ(asker->asked, std::vector{numbered(1)});
    asker->answer(RecoveryChoice::later);
    EXPECT_EQ(asker->asked, (std::vector{numbered(1), numbered(2)}));
    EXPECT_FALSE(*done);
    asker->answer(RecoveryChoice::later);
    EXPECT_TRUE(*done);
    EXPECT_EQ(kept(), (std::vector{numbered(1), numbered(2)}));
    EXPECT_TRUE(offers->inFlight().empty());

    // The next pass asks again; discarding removes only the answered one.
    done = atStart();
    asker->answer(RecoveryChoice::discard);
    asker->answer(RecoveryChoice::later);
    EXPECT_TRUE(*done);
    EXPECT_EQ(kept(), std::vector{numbered(2)});
    EXPECT_EQ(failures, std::vector<std::string>{});
}

TEST_F(EditorRecoveryOffersTest, RestoreOpensTheTextInTheWorkspaceAndTheOpenDocumentIsNeverAsked) {
    touch(dir("elsewhere") / "notes.txt");
    const auto file = folder("elsewhere").appending("notes.txt");
    keep(snapshot(1, file.posix()));
    auto done = atStart();
    asker->answer(RecoveryChoice::restore);
    ASSERT_TRUE(pumpUntil([&] { return *done; }));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->restored, std::vector{file});
    EXPECT_EQ(made[0]->restoredTexts, std::vector<std::string>{"ungesichert 1"});
    EXPECT_EQ(kept(), std::vector{numbered(1)});  // what becomes of it is the editor's matter

    made[0]->recovery = numbered(1);
    done = atStart();
    EXPECT_TRUE(*done);
    EXPECT_EQ(asker->asked, std::vector{numbered(1)});
}

// The question names the copy; its text is read when the user restores it, as its file holds it
// then: a newer copy of the same document written meanwhile is not overwritten by an older text.
TEST_F(EditorRecoveryOffersTest, RestoreTakesTheTextTheCopysFileHoldsWhenTheAnswerComes) {
    touch(dir("elsewhere") / "notes.txt");
    const auto file = folder("elsewhere").appending("notes.txt");
    auto first = snapshot(1, file.posix());
    first.text = std::string(300'000, 'a') + "\n";
    keep(first);
    auto done = atStart();
    auto newer = first;
    newer.text = "neuer Text\t\"zitiert\" " + std::string(200'000, 'b');
    keep(newer);
    asker->answer(RecoveryChoice::restore);
    ASSERT_TRUE(pumpUntil([&] { return *done; }));
    ASSERT_EQ(made.size(), 1u);
    ASSERT_EQ(made[0]->restoredTexts.size(), 1u);
    EXPECT_TRUE(made[0]->restoredTexts[0] == newer.text)
        << "restored " << made[0]->restoredTexts[0].size() << " bytes starting "
        << ::testing::PrintToString(made[0]->restoredTexts[0].substr(0, 12));
    EXPECT_EQ(failures, std::vector<std::string>{});
}

TEST_F(EditorRecoveryOffersTest, AfterTheAnswerNothingHappensToASnapshotThatWentOrThatTheEditorTook) {
    touch(dir("elsewhere") / "notes.txt");
    keep(snapshot(1, folder("elsewhere").appending("notes.txt").posix()));
    keep(snapshot(2, folder("elsewhere").appending("notes.txt").posix()));
    auto done = atStart();
    // Discarded elsewhere while its question was open.
    ASSERT_TRUE(recovery.remove(numbered(1)).has_value());
    asker->answer(RecoveryChoice::restore);
    // Taken by the editor meanwhile.
    store->openEditor();
    ASSERT_EQ(made.size(), 1u);
    made[0]->recovery = numbered(2);
    asker->answer(RecoveryChoice::discard);
    ASSERT_TRUE(pumpUntil([&] { return *done; }));
    EXPECT_EQ(made[0]->restored, std::vector<FSPath>{});
    EXPECT_EQ(kept(), std::vector{numbered(2)});
    EXPECT_EQ(failures, std::vector<std::string>{});
}

TEST_F(EditorRecoveryOffersTest, AServerSnapshotWaitsForItsConnectionAndIsAskedOnceWhileOpen) {
    keep(snapshot(1, "/srv/plan.txt", "server.example"));
    auto start = atStart();
    ASSERT_EQ(asker->asked, std::vector{numbered(1)});
    // The server connects while the start pass still asks about the snapshot: no second question.
    auto connected = onConnect({"anna", "server.example", 22});
    EXPECT_TRUE(*connected);
    EXPECT_EQ(asker->asked.size(), 1u);
    EXPECT_EQ(offers->inFlight(), std::set{numbered(1)});

    // Restored at start without a connection: the server is asked for, the snapshot stays.
    asker->answer(RecoveryChoice::restore);
    EXPECT_TRUE(*start);
    EXPECT_EQ(connectAsked, std::vector{numbered(1)});
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(kept(), std::vector{numbered(1)});
    EXPECT_TRUE(offers->inFlight().empty());

    // Once the server is there, the snapshot is restored over its connection.
    connected = onConnect({"anna", "server.example", 22});
    asker->answer(RecoveryChoice::restore);
    ASSERT_TRUE(pumpUntil([&] { return *connected; }));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->restored, std::vector{FSPath(server, "/srv/plan.txt")});
    EXPECT_EQ(connectAsked.size(), 1u);
}

TEST_F(EditorRecoveryOffersTest, AConnectionBringsUpTheSnapshotsOfItsServerAndAccount) {
    keep(snapshot(1, "/a", "server.example"));
    keep(snapshot(2, "/b", "server.example", "anna@server.example"));
    keep(snapshot(3, "/c", "server.example", "bob@server.example"));
    keep(snapshot(4, "/d", "server.example:22"));
    keep(snapshot(5, "/home/anna/e"));
    keep(snapshot(6, "/f", "[::1]:2222", "anna@[::1]:2222"));
    keep(snapshot(7, "/g", "[::1]:2222"));
    keep(snapshot(8, "/h", "::1:2222"));
    keep(snapshot(9, "/i", "[::1]:2222", "anna@server.example"));

    auto askedFor = [&](const std::function<void(std::function<void()>)>& start) {
        asker->asked.clear();
        bool done = false;
        start([&] { done = true; });
        while (!asker->open.empty()) asker->answer(RecoveryChoice::later);
        EXPECT_TRUE(done);
        return asker->asked;
    };
    EXPECT_EQ(askedFor([&](auto done) { offers->offerOnConnect(RemoteLabel{"anna", "server.example", 22}, server, local, done); }),
              (std::vector{numbered(1), numbered(2)}));
    EXPECT_EQ(askedFor([&](auto done) { offers->offerOnConnect(RemoteLabel{"anna", "::1", 2222}, server, local, done); }),
              (std::vector{numbered(6), numbered(7)}));
    // Without an account only the snapshots that name none match.
    EXPECT_EQ(askedFor([&](auto done) { offers->offerOnConnect("server.example", std::nullopt, server, local, done); }),
              std::vector{numbered(1)});
    EXPECT_EQ(kept().size(), 9u);
}

TEST_F(EditorRecoveryOffersTest, AFolderThatCannotBeReadIsReportedOnceAndNothingIsAsked) {
    fs::create_directories(recovery.folder().parent_path());
    std::ofstream(recovery.folder()) << "kein Ordner";
    auto done = atStart();
    EXPECT_TRUE(*done);
    EXPECT_EQ(failures, std::vector<std::string>{"Die Sicherungen gegen Abstürze lassen sich nicht lesen."});
    EXPECT_TRUE(asker->asked.empty());
}

TEST_F(EditorRecoveryOffersTest, DamagedFilesComeAfterTheSnapshotsAndGoOnlyWhenDiscarded) {
    keep(snapshot(1, "/home/anna/a.txt"));
    std::ofstream(recovery.fileOf(numbered(2))) << "{";
    std::ofstream(recovery.fileOf(numbered(3))) << "{";
    // A folder under a snapshot's name can be neither read nor unlinked.
    fs::create_directories(recovery.fileOf(numbered(4)) / "inhalt");
    for (auto [n, seconds] : {std::pair{2, 100}, std::pair{4, 200}, std::pair{3, 300}}) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, recovery.fileOf(numbered(static_cast<std::uint8_t>(n))).c_str(), times, 0), 0);
    }

    // Without a question of its own the asker keeps every damaged file.
    auto plain = std::make_shared<PlainAsker>();
    bool done = false;
    makeOffers(plain)->offerAtStart([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(plain->asked, std::vector{numbered(1)});
    EXPECT_EQ(recovery.damaged().value().size(), 3u);

    auto pass = atStart();
    asker->answer(RecoveryChoice::later);
    ASSERT_EQ(asker->asked.size(), 2u);
    EXPECT_EQ(asker->open.size(), 1u);
    std::vector<Uuid> damagedAsked;
    for (auto choice : {RecoveryChoice::restore, RecoveryChoice::discard, RecoveryChoice::discard}) {
        damagedAsked.push_back(asker->asked.back());
        asker->answer(choice);
    }
    EXPECT_TRUE(*pass);
    EXPECT_EQ(damagedAsked, (std::vector{numbered(2), numbered(4), numbered(3)}));
    EXPECT_EQ(failures, std::vector<std::string>{"Die Sicherung lässt sich nicht verwerfen."});
    // The file answered with "restore" stays, as does the folder that could not be removed.
    std::vector<Uuid> left;
    const auto remaining = recovery.damaged();
    for (const auto& d : remaining.value()) left.push_back(d.id);
    EXPECT_EQ(left, (std::vector{numbered(2), numbered(4)}));
    EXPECT_EQ(kept(), std::vector{numbered(1)});
}

}  // namespace ZORVIK_UNITY_ID
