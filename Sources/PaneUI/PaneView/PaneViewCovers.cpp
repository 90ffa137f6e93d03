// What covers the pane's table: the connection card of a server connection, the error card of a
// folder that could not be listed, or nothing; the delay of a fresh attempt's "connecting" card,
// the card's buttons and keys, and the opening of the card frame under the selected tab.

#include "Commands/Keymap/KeyChord.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/PaneCovers/ListingStateView.h"
#include "PaneUI/PaneCovers/PaneCardView.h"
#include "PaneUI/PaneHosting/PaneCompareHosting.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/TabStrip/PaneTabBarView.h"

#include <QPointer>

namespace zorvik::paneui {

using commands::ConnectionAttempt;
using commands::PaneConnectionCard;
using filekitcore::ConnectionState;
using filekitcore::RemoteLabel;

struct PaneViewController::ConnectionCardChoice {
    PaneConnectionCard card;
    std::optional<RemoteLabel> label;
    CardSource source;
};

namespace {

// The threads that wait out the connecting card's delay.
filekitcore::WorkerPool& armingWaiters() {
    static filekitcore::WorkerPool pool("pane-arming", 4);
    return pool;
}

}  // namespace

void PaneViewController::updateListingState() {
    QWidget& tableView = table_->tableView();
    const bool focusInTable = focusWasIn(&tableView);
    // A list that goes away with the keyboard hands it to what the pane shows next (the table once
    // it is back), never to the path bar that Qt picks when the focused widget hides.
    bool focusInCover = focusWasIn(listingState_);
    // A comparison tab shows the side's list where the table stands, unless the detail covers it.
    if (builtCompareList_ && builtCompareList_->view()) {
        QWidget* list = builtCompareList_->view();
        const bool focusInList = focusWasIn(list);
        const bool shows = contentMode_ == PaneContentMode::listing && store_->pane().location.comparison &&
                           builtCompareList_->isBound() && !compareDetailView_;
        if (list->isHidden() == shows) {
            list->setVisible(shows);
            if (!shows && focusInList) {
                focusInCover = true;
                focus();
            }
        }
    }

    if (contentMode_ != PaneContentMode::listing) {
        listingState_->update(std::nullopt);
        tableView.hide();
        if (focusInTable) focus();
        return;
    }
    if (store_->pane().location.comparison) {
        endQuickSearch();
        listingState_->update(std::nullopt);
        tableView.hide();
        if (focusInTable || focusInCover) focus();
        return;
    }
    if (auto choice = connectionCard()) {
        endQuickSearch();
        shownCard_ = choice->source;
        lastCardLabel_ = choice->label;
        listingState_->update(PaneCardContent(choice->card));
        lastCard_ = std::move(choice->card);
        tableView.hide();
        if (focusInTable || focusInCover) focus();
        return;
    }
    shownCard_.reset();
    lastCard_.reset();
    lastCardLabel_.reset();
    const commands::PaneState& pane = store_->pane();
    if (pane.listing.isFailed()) {
        endQuickSearch();
        listingState_->update(PaneCardContent(commands::PaneErrorModel(pane.listing.errnoValue, pane.location.path)));
        tableView.hide();
        if (focusInTable || focusInCover) focus();
        return;
    }
    listingState_->update(std::nullopt);
    tableView.show();
    if (focusInCover) focus();
}

void PaneViewController::observeConnectionChanges() {
    if (!collaborators_.observeConnections) return;
    QPointer<PaneViewController> weak(this);
    connectionObservation_ = collaborators_.observeConnections([weak] {
        if (!weak) return;
        weak->updateListingState();
        weak->updateChrome();
    });
}

std::optional<PaneViewController::ConnectionCardChoice> PaneViewController::connectionCard() {
    const commands::TabState& tab = store_->stack().active();
    const FSPath& path = tab.pane.location.path;
    const auto compose = [this, &path](PaneConnectionCard::Kind kind, const RemoteLabel& label, bool hasProfile) {
        PaneConnectionCard card = PaneConnectionCard::make(std::move(kind), label, path.endpoint(), hasProfile);
        return composeCard ? composeCard(std::move(card), label.accountText(), hasProfile) : card;
    };

    if (const auto& attempt = tab.connectionAttempt) {
        const CardSource source{CardSource::Attempt{attempt->id}};
        const bool shows = !std::holds_alternative<ConnectionAttempt::Connecting>(attempt->phase) ||
                           shownCard_ == source || armedAttempts_.contains(attempt->id);
        if (shows) {
            return ConnectionCardChoice{compose(PaneConnectionCard::cardKind(*attempt), attempt->label, attempt->hasProfile),
                                        std::nullopt, source};
        }
        armConnectingCard(attempt->id);
    }

    const filekitcore::SFTPConnectionID* id = path.endpoint().sftpID();
    if (!id) return std::nullopt;
    std::optional<RemoteLabel> known = collaborators_.remoteLabel ? collaborators_.remoteLabel(path.endpoint())
                                                                  : std::nullopt;
    const RemoteLabel label = known.value_or(RemoteLabel{"", id->description(), 22});
    const std::optional<ConnectionState> state =
        collaborators_.connectionState ? collaborators_.connectionState(path.endpoint()) : std::nullopt;
    PaneConnectionCard::Kind kind = PaneConnectionCard::Closed{};
    if (state) {
        if (const auto* reconnecting = state->as<ConnectionState::Reconnecting>()) {
            kind = PaneConnectionCard::Reconnecting{reconnecting->attempt};
        } else if (const auto* lost = state->as<ConnectionState::Lost>()) {
            kind = PaneConnectionCard::Lost{lost->failure};
        } else if (state->as<ConnectionState::Connecting>()) {
            kind = PaneConnectionCard::Connecting{};
        } else if (state->as<ConnectionState::WaitingForUser>()) {
            kind = PaneConnectionCard::WaitingForAnswer{};
        } else if (state->as<ConnectionState::Connected>()) {
            const commands::ListingState& listing = tab.pane.listing;
            const auto failure = listing.isFailed() ? PaneConnectionCard::failure(listing.errnoValue) : std::nullopt;
            if (!failure) return std::nullopt;
            kind = PaneConnectionCard::Lost{*failure};
        }
    }
    return ConnectionCardChoice{compose(std::move(kind), label, false), label,
                                CardSource{CardSource::Endpoint{*id}}};
}

void PaneViewController::armConnectingCard(const filekitcore::Uuid& id) {
    if (!armingAttempts_.insert(id).second) return;
    filekitcore::Clock* clock = connectionCardClock;
    const auto deadline = clock->now() + connectingCardDelay;
    std::weak_ptr<PaneViewController*> weak = self_;
    filekitcore::MainQueue* main = &workspace_->mainQueue();
    armingWaiters().submit([clock, deadline, stop = armingStop_.get_token(), weak, main, id] {
        if (!clock->sleepUntil(deadline, stop)) return;
        main->post([weak, id] {
            auto self = weak.lock();
            if (!self || !*self) return;
            (*self)->armedAttempts_.insert(id);
            (*self)->updateListingState();
        });
    });
}

void PaneViewController::retryFromCard() {
    if (!shownCard_) return store_->refresh();
    auto* actions = collaborators_.serverActions.get();
    if (!actions) return;
    if (const auto* attempt = std::get_if<CardSource::Attempt>(&shownCard_->value)) return actions->retryAttempt(attempt->id);
    actions->reconnect(std::get<CardSource::Endpoint>(shownCard_->value).id, side_);
}

void PaneViewController::cancelFromCard() {
    if (!shownCard_ || !collaborators_.serverActions) return;
    if (const auto* attempt = std::get_if<CardSource::Attempt>(&shownCard_->value))
        return collaborators_.serverActions->cancelAttempt(attempt->id);
    disconnectFromCard();
}

void PaneViewController::disconnectFromCard() {
    if (!shownCard_ || !collaborators_.serverActions) return;
    const auto* endpoint = std::get_if<CardSource::Endpoint>(&shownCard_->value);
    if (!endpoint) return;
    std::weak_ptr<ServerActions> actions = collaborators_.serverActions;
    workspace_->mainQueue().post([actions, id = endpoint->id] {
        if (auto a = actions.lock()) a->disconnect(id);
    });
}

bool PaneViewController::connectionCardChordHandled(const commands::KeyChord& chord) {
    if (!lastCard_ || !chord.modifiers().empty()) return false;
    using Card = PaneConnectionCard;
    const Card::Kind& kind = lastCard_->kind;
    switch (chord.key().kind()) {
        case commands::KeyKind::return_:
            if (!std::holds_alternative<Card::Failed>(kind) && !std::holds_alternative<Card::Lost>(kind) &&
                !std::holds_alternative<Card::SMBFailed>(kind))
                return false;
            retryFromCard();
            return true;
        case commands::KeyKind::escape:
            if (!lastCard_->showsCancel()) return false;
            cancelFromCard();
            return true;
        case commands::KeyKind::delete_:
            if (!std::holds_alternative<Card::Lost>(kind) && !std::holds_alternative<Card::Closed>(kind)) return false;
            store_->goBack();
            return true;
        default: return false;
    }
}

void PaneViewController::syncCardOpening() {
    if (!cardAlive_) return;
    const bool listing = contentMode_ == PaneContentMode::listing;
    std::optional<QRectF> opening;
    std::vector<std::pair<double, double>> spans;
    if (listing && !tabBar_->isHidden()) {
        if (auto frame = tabBar_->selectedTabFrame()) {
            opening = QRectF(QRectF(*frame).translated(tabBar_->mapTo(card_, QPoint(0, 0))));
        }
        const QPointF offset = tabBar_->mapTo(card_, QPoint(0, 0));
        for (const QRectF& span : tabBar_->protectedEdgeSpans()) {
            const QRectF moved = span.translated(offset);
            spans.emplace_back(moved.left(), moved.right());
        }
    }
    card_->setSelectedTabFrame(opening);
    card_->setProtectedEdgeSpans(std::move(spans));
}

}  // namespace zorvik::paneui
