#include "PaneUI/PaneView/PaneViewFixture.h"

#include "Commands/ConnectionAttempt.h"
#include "PaneUI/PaneCovers/ListingStateView.h"
#include "PaneUI/PaneCovers/PaneCardView.h"
#include "PaneUI/Themes/ThemeAppearance.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <thread>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using commands::ConnectionAttempt;
using commands::PaneConnectionCard;
using filekitcore::ConnectionState;
using filekitcore::SSHConnectFailure;

class PaneCoversTest : public PaneViewFixture {
protected:
    std::optional<ConnectionState> connection;
    filekitcore::Observable<> published;  // the connections' changes, as the server side tells them
    ManualClock cardClock;
    SFTPConnectionID server;
    std::vector<std::string> cardKinds;

    // The panes go before the clock their delays sleep on.
    ~PaneCoversTest() override {
        panes.reset();
        for (int i = 0; i < 1000 && cardClock.sleeperCount() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    PaneViewController::Collaborators collaborators() override {
        auto c = PaneViewFixture::collaborators();
        c.connectionState = [this](const filekitcore::FSEndpoint&) { return connection; };
        c.observeConnections = [this](std::function<void()> changed) { return published.subscribe(std::move(changed)); };
        c.remoteLabel = [](const filekitcore::FSEndpoint&) -> std::optional<filekitcore::RemoteLabel> {
            return filekitcore::RemoteLabel{"anna", "files.example", 22};
        };
        return c;
    }
    void openPanes() {
        touch(dir("files") / "a");
        dir("files/sub");
        dir("other");
        openWindow(folder("files"), folder("other"));
        settlePanes();
        for (auto* pane : {&left(), &right()}) {
            pane->connectionCardClock = &cardClock;
            pane->composeCard = [this](PaneConnectionCard card, const std::string& label, bool) {
                card.title = "Server " + label;
                card.message = "Die Verbindung wird hergestellt …";
                cardKinds.push_back(std::to_string(card.kind.index()));
                return card;
            };
        }
    }
    // The left pane's active tab shows a folder of the server, listed as given.
    void showServer(commands::ListingState listing) {
        store->left().mutateStack([&](commands::PaneStack& s) {
            s.active().pane.location = commands::FSLocation(FSPath(filekitcore::FSEndpoint::sftp(server), "/home/anna"));
            s.active().pane.listing = listing;
        });
        pump();
    }
    void setAttempt(std::optional<ConnectionAttempt> attempt) {
        store->left().mutateStack([&](commands::PaneStack& s) { s.active().connectionAttempt = attempt; });
        pump();
    }
    std::size_t lastKind() { return static_cast<std::size_t>(std::stoi(cardKinds.back())); }
};

constexpr std::size_t connecting = 0, waitingForAnswer = 1, reconnecting = 2, failed = 3, lost = 4, closed = 5;

TEST_F(PaneCoversTest, TheCardFollowsTheConnectionState) {
    openPanes();
    struct Case {
        std::optional<ConnectionState> state;
        commands::ListingState listing;
        std::optional<std::size_t> kind;  // none: no connection card
        bool errorCard;
    };
    const auto complete = commands::ListingState::complete(0);
    const Case cases[] = {
        {std::nullopt, complete, closed, false},
        {ConnectionState::reconnecting(2), complete, reconnecting, false},
        {ConnectionState::lost(SSHConnectFailure::timedOut()), complete, lost, false},
        {ConnectionState::connecting(), complete, connecting, false},
        {ConnectionState::waitingForUser(), complete, waitingForAnswer, false},
        {ConnectionState::closed(), complete, closed, false},
        {ConnectionState::connected(), complete, std::nullopt, false},
        {ConnectionState::connected(), commands::ListingState::failed(ECONNRESET), lost, false},
        {ConnectionState::connected(), commands::ListingState::failed(EACCES), std::nullopt, true},
    };
    for (const Case& c : cases) {
        connection = c.state;
        showServer(c.listing);
        left().updateListingState();
        ListingStateView& cover = left().listingState();
        if (c.kind) {
            EXPECT_FALSE(cover.isHidden());
            ASSERT_TRUE(left().shownCard());
            EXPECT_EQ(lastKind(), *c.kind);
            EXPECT_EQ(cover.titleLabel().text(), "Server anna@files.example");
        } else if (c.errorCard) {
            EXPECT_FALSE(cover.isHidden());
            EXPECT_FALSE(left().shownCard());
            EXPECT_EQ(cover.shownSymbolName(), "lock.fill");
            EXPECT_FALSE(cover.retryButton().isHidden());
        } else {
            EXPECT_TRUE(cover.isHidden());
        }
        EXPECT_EQ(left().table().tableView().isHidden(), c.kind.has_value() || c.errorCard);
    }
}

// A reconnect series that ends leaves its spinner: the card follows the published state to
// "Verbindung verloren" with the reason and the ways on, whatever ended the series, while
// nothing else about the pane changes.
TEST_F(PaneCoversTest, AReconnectSeriesThatEndsShowsTheLostCardWithItsReason) {
    openPanes();
    left().composeCard = nullptr;
    filekitcore::HostKeyChange change;
    change.newFingerprint = "SHA256:neu";
    struct Case {
        SSHConnectFailure failure;
        std::string message;
        bool details;
    };
    const Case cases[] = {
        {SSHConnectFailure::authenticationFailed("publickey"), "Anmeldung abgelehnt.", false},
        {SSHConnectFailure::hostKeyChanged(change), "Der Schlüssel des Servers hat sich geändert. Zorvik verbindet nicht.",
         true},
        {SSHConnectFailure::hostKeyRejected(), "Server-Schlüssel nicht bestätigt.", false},
        {SSHConnectFailure::connectionRefused(), "Server nicht erreichbar: Verbindung abgelehnt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        connection = ConnectionState::connected();
        showServer(commands::ListingState::complete(0));
        ListingStateView& cover = left().listingState();
        ASSERT_TRUE(cover.isHidden());
        // The session ends: the series starts, and the listing fails with it.
        connection = ConnectionState::reconnecting(1);
        published.notify();
        showServer(commands::ListingState::failed(ENOTCONN));
        ASSERT_FALSE(cover.isHidden());
        EXPECT_EQ(cover.titleLabel().text(), "Verbinde neu mit files.example \u2026");
        EXPECT_EQ(cover.messageLabel().text(), "Versuch 1 von 5.");
        EXPECT_FALSE(cover.spinner().isHidden());

        // The series ends: nothing but the published state changes.
        connection = ConnectionState::lost(c.failure);
        published.notify();
        EXPECT_EQ(cover.titleLabel().text(), "Verbindung verloren");
        EXPECT_EQ(cover.messageLabel().text().toStdString(), c.message);
        EXPECT_TRUE(cover.spinner().isHidden());
        EXPECT_FALSE(cover.retryButton().isHidden());
        EXPECT_FALSE(cover.disconnectButton().isHidden());
        EXPECT_EQ(!cover.detailsButton().isHidden(), c.details);
        EXPECT_TRUE(left().table().tableView().isHidden());
    }
}

TEST_F(PaneCoversTest, AConnectingAttemptShowsItsCardAfterTheDelay) {
    openPanes();
    const Uuid id = Uuid::random();
    const auto start = cardClock.now();
    setAttempt(ConnectionAttempt{id, ConnectionAttempt::Connecting{}, filekitcore::RemoteLabel{"anna", "host", 22}, false});
    EXPECT_TRUE(left().listingState().isHidden());
    EXPECT_TRUE(left().isArming(id));
    ASSERT_TRUE(cardClock.waitForSleeperUntil(start + PaneViewController::connectingCardDelay, std::chrono::seconds(5)));

    // A second render starts no second delay.
    store->left().moveCursor(0);
    left().render();
    EXPECT_EQ(cardClock.sleeperCount(), 1u);

    cardClock.advance(std::chrono::milliseconds(299));
    pump();
    EXPECT_TRUE(left().listingState().isHidden());
    cardClock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(pumpUntil([&] { return left().isArmed(id); }));
    EXPECT_FALSE(left().listingState().isHidden());
    EXPECT_EQ(lastKind(), connecting);
    EXPECT_TRUE(left().listingState().spinner().isSpinning());

    // Once shown, the card stays for the attempt through a return to connecting.
    setAttempt(ConnectionAttempt{id, ConnectionAttempt::WaitingForAnswer{}, filekitcore::RemoteLabel{"anna", "host", 22}, false});
    EXPECT_EQ(lastKind(), waitingForAnswer);
    setAttempt(ConnectionAttempt{id, ConnectionAttempt::Connecting{}, filekitcore::RemoteLabel{"anna", "host", 22}, false});
    EXPECT_FALSE(left().listingState().isHidden());
    EXPECT_EQ(lastKind(), connecting);

    // An attempt that fails at once shows its card at once.
    setAttempt(ConnectionAttempt{Uuid::random(), ConnectionAttempt::Failed{SSHConnectFailure::connectionClosed()}, filekitcore::RemoteLabel{"anna", "host", 22}, true});
    EXPECT_FALSE(left().listingState().isHidden());
    EXPECT_EQ(lastKind(), failed);
}

TEST_F(PaneCoversTest, TheCardTakesReturnEscapeAndBackspaceByKind) {
    openPanes();
    store->left().navigate(folder("files/sub"));
    settlePanes();
    struct Case {
        const char* phase;
        Qt::Key key;
        const char* call;  // the server action, "back", or "" for a key the card does not take
    };
    const Case cases[] = {
        {"failed", Qt::Key_Return, "retryAttempt"}, {"failed", Qt::Key_Escape, ""},
        {"waiting", Qt::Key_Escape, "cancelAttempt"}, {"waiting", Qt::Key_Return, ""},
        {"closed", Qt::Key_Return, ""},              {"lost", Qt::Key_Backspace, "back"},
        {"lost", Qt::Key_Return, "reconnect"},
    };
    for (const Case& c : cases) {
        const std::string phase = c.phase;
        if (phase == "lost") {
            setAttempt(std::nullopt);
            connection = ConnectionState::lost(SSHConnectFailure::connectionClosed());
            store->left().navigate(folder("files/sub"));
            settlePanes();
            showServer(commands::ListingState::complete(0));
        } else {
            connection.reset();
            const ConnectionAttempt::Phase p = phase == "failed"
                                                   ? ConnectionAttempt::Phase{ConnectionAttempt::Failed{SSHConnectFailure::connectionClosed()}}
                                               : phase == "waiting" ? ConnectionAttempt::Phase{ConnectionAttempt::WaitingForAnswer{}}
                                                                    : ConnectionAttempt::Phase{ConnectionAttempt::NotConnected{}};
            setAttempt(ConnectionAttempt{Uuid::random(), p, filekitcore::RemoteLabel{"anna", "host", 22}, false});
        }
        left().updateListingState();
        ASSERT_FALSE(left().listingState().isHidden()) << c.phase;
        left().focus();
        pump();
        serverActions->calls.clear();
        const FSPath before = store->left().pane().location.path;
        type(left().listingState(), c.key);
        const std::string call = c.call;
        if (call == "back") {
            EXPECT_TRUE(pumpUntil([&] { return !store->left().pane().location.path.isServer(); })) << c.phase;
        } else if (call.empty()) {
            EXPECT_TRUE(serverActions->calls.empty()) << c.phase << " " << c.key;
            EXPECT_EQ(store->left().pane().location.path, before);
        } else {
            EXPECT_EQ(serverActions->calls, std::vector<std::string>{call}) << c.phase;
        }
    }
}

TEST(ListingStateViewTest, ButtonsFollowTheCardKind) {
    struct Case {
        PaneConnectionCard::Kind kind;
        std::vector<const char*> shown;
        std::string symbol;
    };
    filekitcore::HostKeyChange change;
    const Case cases[] = {
        {PaneConnectionCard::Reconnecting{1}, {"disconnect"}, "network"},
        {PaneConnectionCard::Connecting{}, {"cancel"}, "network"},
        {PaneConnectionCard::WaitingForAnswer{}, {"cancel", "showPrompt"}, "network"},
        {PaneConnectionCard::Failed{SSHConnectFailure::authenticationFailed("password")}, {"retry", "close"}, "lock.fill"},
        {PaneConnectionCard::Lost{SSHConnectFailure::hostKeyChanged(change)}, {"retry", "disconnect", "details"},
         "exclamationmark.shield"},
        {PaneConnectionCard::SMBFailed{}, {"retry", "close"}, "network.slash"},
        {PaneConnectionCard::Closed{}, {"retry"}, "network.slash"},
    };
    ListingStateView view;
    view.setIdentifierPrefix("zorv.pane.left.state");
    for (const Case& c : cases) {
        view.update(PaneCardContent(PaneConnectionCard{c.kind, filekitcore::FSEndpoint::local(), "T", "M", false}));
        std::vector<std::string> shown;
        for (QPushButton* b : view.findChildren<QPushButton*>()) {
            if (!b->isHidden()) shown.push_back(b->objectName().section('.', -1).toStdString());
        }
        std::vector<std::string> expected(c.shown.begin(), c.shown.end());
        std::sort(shown.begin(), shown.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown, expected) << c.symbol;
        EXPECT_EQ(view.shownSymbolName(), c.symbol);
        EXPECT_EQ(view.symbolRole(), c.symbol == "exclamationmark.shield" ? ThemeRole::warning : ThemeRole::hidden);
        EXPECT_FALSE(view.isHidden());
    }

    // An error hides every connection button; none hides the view and keeps the texts.
    view.update(PaneCardContent(commands::PaneErrorModel(EACCES, FSPath::local("/root"))));
    EXPECT_TRUE(view.disconnectButton().isHidden());
    EXPECT_TRUE(view.detailsButton().isHidden());
    EXPECT_FALSE(view.retryButton().isHidden());
    const QString title = view.titleLabel().text();
    view.update(std::nullopt);
    EXPECT_TRUE(view.isHidden());
    EXPECT_EQ(view.titleLabel().text(), title);

    view.setIdentifierPrefix(std::nullopt);
    for (QPushButton* b : view.findChildren<QPushButton*>()) EXPECT_TRUE(b->objectName().isEmpty());
    EXPECT_EQ(ListingStateView::messageWidth(20), 0);
    EXPECT_EQ(ListingStateView::messageWidth(200), 168);
    EXPECT_EQ(ListingStateView::messageWidth(2000), 340);
}

TEST_F(PaneCoversTest, Screenshots) {
    openPanes();
    store->left().navigate(FSPath::local((temp.path() / "gone").string()));
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().listing.isFailed(); }));
    store->right().mutateStack([&](commands::PaneStack& s) {
        s.active().pane.location = commands::FSLocation(FSPath(filekitcore::FSEndpoint::sftp(server), "/home/anna"));
    });
    connection = ConnectionState::connecting();
    pump();
    right().updateListingState();
    pump();
    for (const bool dark : {false, true}) {
        setDesktopPrefersDark(dark);
        panes->window.update();
        pump();
        EXPECT_TRUE(saveScreenshot(panes->window, QStringLiteral("pane-covers-") + (dark ? "dark" : "light")));
    }
    setDesktopPrefersDark(std::nullopt);
}

// The access-denied card of a local folder says what is true on this system, and names that hold
// a line feed or a tab show them as dimmed symbols, not as blanks.
TEST_F(PaneCoversTest, ScreenshotsOfAccessDeniedAndControlCharactersInNames) {
    for (const char* name : {"Bericht\nFinal.txt", "Spalte\tB.csv", "ganz normal.txt"}) touch(dir("other") / name);
    openPanes();
    store->left().mutateStack([&](commands::PaneStack& s) {
        s.active().pane.location = commands::FSLocation(FSPath::local("/srv/geheim"));
        s.active().pane.listing = commands::ListingState::failed(EACCES);
    });
    pump();
    left().updateListingState();
    store->right().refresh();
    ASSERT_TRUE(pumpUntil([&] { return store->right().pane().listing.isComplete(); }));
    pump();
    ListingStateView& cover = left().listingState();
    ASSERT_TRUE(cover.isVisible());
    EXPECT_EQ(cover.titleLabel().text(), QStringLiteral("Zugriff verweigert"));
    EXPECT_TRUE(cover.messageLabel().text().contains(QStringLiteral("ls -ld")));
    EXPECT_FALSE(cover.messageLabel().text().contains(QStringLiteral("Finder")));
    for (const bool dark : {false, true}) {
        setDesktopPrefersDark(dark);
        panes->window.update();
        pump();
        EXPECT_TRUE(saveScreenshot(panes->window, QStringLiteral("pane-access-denied-control-names-") +
                                                      (dark ? "dark" : "light")));
    }
    setDesktopPrefersDark(std::nullopt);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
