#pragma once
// The model behind the connection window: the address field and its filter, the rows of the
// server list, the selected row and the form's drafts with their baselines, the unsaved-changes
// question, the effective ssh line of the selection, and what connecting hands to the server
// sessions. Main thread only; no Qt. Views follow it through observe().

#include "Terminal/Remote/RemotePathMapping.h"
#include "AppShell/Connect/Window/ConnectionDraft.h"
#include "AppShell/Connect/Window/SMBDraft.h"
#include "Commands/PaneSide.h"
#include "FileKitCore/AnyError.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Remote/RemoteConnection.h"
#include "FileKitCore/Remote/ServerPathMap.h"
#include "FileKitCore/Uuid.h"
#include "NetShares/ServiceBrowsing.h"
#include "PaneUI/PaneView/ServerActions.h"
#include "RemoteFS/Connections/Manager/ConnectionControlling.h"
#include "RemoteFS/Connections/RecentServerAddresses.h"
#include "RemoteFS/Connections/SMBProfile.h"
#include "RemoteFS/Connections/ServerPlace.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

namespace zorvik::filekitcore {
class Clock;
class MainQueue;
}

namespace zorvik::appshell {

class ConfirmSheetModel;
class ServerCatalog;

class ConnectionWindowModel {
public:
    // One row of the server list.
    struct Row {
        struct Profile {
            filekitcore::Uuid id;
            bool operator==(const Profile&) const = default;
        };
        struct SSHAlias {
            std::string alias;
            bool operator==(const SSHAlias&) const = default;
        };
        struct SMBProfile {
            filekitcore::Uuid id;
            bool operator==(const SMBProfile&) const = default;
        };
        struct Place {
            filekitcore::Uuid profile;
            filekitcore::Uuid place;
            bool operator==(const Place&) const = default;
        };
        struct Recent {
            remotefs::RecentServerAddress address;
            bool operator==(const Recent&) const = default;
        };
        struct Browsed {
            netshares::BrowsedService service;
            bool operator==(const Browsed&) const = default;
        };
        using Value = std::variant<Profile, SSHAlias, SMBProfile, Place, Recent, Browsed>;
        Value value;

        static Row profile(filekitcore::Uuid id) { return {Profile{id}}; }
        static Row sshAlias(std::string alias) { return {SSHAlias{std::move(alias)}}; }
        static Row smbProfile(filekitcore::Uuid id) { return {SMBProfile{id}}; }
        static Row place(filekitcore::Uuid profile, filekitcore::Uuid place) { return {Place{profile, place}}; }
        static Row recent(remotefs::RecentServerAddress address) { return {Recent{std::move(address)}}; }
        static Row browsed(netshares::BrowsedService service) { return {Browsed{std::move(service)}}; }
        template <class Case>
        const Case* as() const { return std::get_if<Case>(&value); }
        bool operator==(const Row&) const = default;
    };
    struct RowHash {
        std::size_t operator()(const Row& row) const noexcept;
    };

    enum class Area : std::uint8_t { address, list, form };

    // A focusable field of the form; row, column and side only for the table cells.
    struct Field {
        enum class Kind : std::uint8_t { name, host, user, port, startDirectory, identityFile, jumpHost, place, pathMap };
        Kind kind = Kind::name;
        std::size_t row = 0;
        PlaceDraft::Column column = PlaceDraft::Column::name;
        filekitcore::ServerPathMapRules::Side side = filekitcore::ServerPathMapRules::Side::zorvik;

        static Field of(Kind kind) { return Field{kind}; }
        static Field placeCell(std::size_t row, PlaceDraft::Column column) { return Field{Kind::place, row, column}; }
        static Field pathMapCell(std::size_t row, filekitcore::ServerPathMapRules::Side side) {
            return Field{Kind::pathMap, row, PlaceDraft::Column::name, side};
        }
        bool operator==(const Field&) const = default;
    };

    // The latest wish to move the keyboard focus; a new serial makes a repeated wish new.
    struct FocusRequest {
        Area area = Area::address;
        std::optional<Field> field;
        int serial = 0;
        bool operator==(const FocusRequest&) const = default;
    };

    // The step held back by the unsaved-changes question.
    struct Pending {
        struct Select {
            std::optional<Row> row;
            bool operator==(const Select&) const = default;
        };
        struct Close {
            bool operator==(const Close&) const = default;
        };
        struct NewProfile {
            bool operator==(const NewProfile&) const = default;
        };
        using Value = std::variant<Select, Close, NewProfile>;
        Value value;
        bool operator==(const Pending&) const = default;
    };

    struct Question {
        struct Delete {
            std::shared_ptr<ConfirmSheetModel> sheet;
            bool operator==(const Delete&) const = default;
        };
        struct Unsaved {
            Pending then;
            bool operator==(const Unsaved&) const = default;
        };
        using Kind = std::variant<Delete, Unsaved>;
        filekitcore::Uuid id = filekitcore::Uuid::random();
        Kind kind;
        bool operator==(const Question&) const = default;
    };

    enum class UnsavedChoice : std::uint8_t { save, discard, cancel };

    // An SMB share or a place of a saved SFTP profile, handed to the server sessions.
    struct ServerConnectIntent {
        struct SMB {
            remotefs::SMBProfile profile;
            std::optional<remotefs::ServerPlace> place;
            bool operator==(const SMB&) const = default;
        };
        struct SFTPPlace {
            filekitcore::Uuid profile;
            remotefs::ServerPlace place;
            bool operator==(const SFTPPlace&) const = default;
        };
        using Target = std::variant<SMB, SFTPPlace>;
        Target target;
        filekitcore::RemoteLabel label;
        std::optional<Row> row;
        commands::PaneSide side = commands::PaneSide::left;
        bool inNewTab = false;
        bool operator==(const ServerConnectIntent&) const = default;
    };

    // The open question for the share of an SMB connection.
    struct ShareAsk {
        filekitcore::Uuid id = filekitcore::Uuid::random();
        remotefs::SMBProfile profile;
        std::optional<Row> row;
        bool inNewTab = false;
        std::string share;
        std::string folder;
        bool savesAsPlace = false;
        bool canSaveAsPlace = false;
        bool operator==(const ShareAsk&) const = default;
    };

    // The profile action during which a failure happened.
    enum class Action : std::uint8_t { saving, deleting, removingPassword, removingAddressPassword };

    // What observers are told changed.
    enum class Property : std::uint8_t {
        profileActionRunning,
        address,
        selection,
        draft,
        kind,
        smbDraft,
        selectedPathMapRow,
        side,
        message,
        focusedArea,
        question,
        focusRequest,
        effectiveLine,
        sshHosts,
        hostListTruncated,
        browsed,
        isBrowsing,
        browseIssue,
        networkSectionOpen,
        shareListOffered,
        shareChoices,
        isListingShares,
        shareAsk,
        selectedPlaceID,
        // What the row lists read elsewhere: the saved SFTP profiles and the catalog's values.
        savedServers,
    };

    using ConnectHandler = std::function<void(const remotefs::ConnectRequest&, const filekitcore::RemoteLabel&,
                                              const std::optional<Row>&, commands::PaneSide, bool inNewTab)>;
    using ConnectServerHandler = std::function<void(const ServerConnectIntent&)>;

    // Without a catalog the model uses a detached one.
    ConnectionWindowModel(remotefs::ConnectionControlling& connections, std::string identityHome,
                          std::function<bool(const std::string&)> fileExists, filekitcore::MainQueue& mainQueue,
                          std::shared_ptr<ServerCatalog> catalog = nullptr);
    ~ConnectionWindowModel();
    ConnectionWindowModel(const ConnectionWindowModel&) = delete;
    ConnectionWindowModel& operator=(const ConnectionWindowModel&) = delete;

    [[nodiscard]] filekitcore::Subscription observe(std::function<void(Property)> handler) {
        return changes_.subscribe([h = std::move(handler)](const Property& p) { h(p); });
    }

    // Set by the owner.
    // Asks for a key file and answers later, once, on the main thread (none when cancelled).
    using IdentityFileAnswer = std::function<void(std::optional<std::string>)>;
    std::function<void(IdentityFileAnswer)> pickIdentityFile = [](IdentityFileAnswer answer) { answer(std::nullopt); };
    ConnectHandler onConnect;
    std::function<void()> onClose;
    // The mapping between the server shell's paths and the SFTP paths of the profile's open
    // connection, while a server tab's shell told it; none otherwise.
    std::function<std::optional<terminal::RemotePathMapping>(const filekitcore::Uuid& profile)> shellHomeMapping =
        [](const filekitcore::Uuid&) { return std::optional<terminal::RemotePathMapping>(); };
    ConnectServerHandler onConnectServer;
    // The clock of the missing-folder hint's time budget.
    void setClock(filekitcore::Clock& clock) { clock_ = &clock; }

    remotefs::ConnectionControlling& connections() const { return connections_; }
    ServerCatalog& catalog() const { return *catalog_; }
    const std::string& identityHome() const { return identityHome_; }

    // Observed state.
    bool profileActionRunning() const { return profileActionRunning_; }
    const std::string& address() const { return address_; }
    void setAddress(std::string text);
    const std::optional<Row>& selection() const { return selection_; }
    const ConnectionDraft& draft() const { return draft_; }
    void setDraft(ConnectionDraft draft);
    remotefs::ServerKind kind() const { return kind_; }
    void setKind(remotefs::ServerKind kind);
    const SMBDraft& smbDraft() const { return smbDraft_; }
    void setSMBDraft(SMBDraft draft);
    const std::optional<filekitcore::Uuid>& selectedPathMapRow() const { return selectedPathMapRow_; }
    void setSelectedPathMapRow(std::optional<filekitcore::Uuid> row);
    commands::PaneSide side() const { return side_; }
    // The side picker of the form.
    void setSide(commands::PaneSide side) { assign(side_, side, Property::side); }
    const std::optional<std::string>& message() const { return message_; }
    Area focusedArea() const { return focusedArea_; }
    void setFocusedArea(Area area);
    const std::optional<Question>& question() const { return question_; }
    // The view's binding: clearing it drops the held-back step.
    void setQuestion(std::optional<Question> question);
    const FocusRequest& focusRequest() const { return focusRequest_; }
    const std::optional<std::string>& effectiveLine() const { return effectiveLine_; }
    const std::vector<std::string>& sshHosts() const { return sshHosts_; }
    bool hostListTruncated() const { return hostListTruncated_; }
    const std::vector<netshares::BrowsedService>& browsed() const { return browsed_; }
    bool isBrowsing() const { return isBrowsing_; }
    const std::optional<netshares::ServiceBrowseIssue>& browseIssue() const { return browseIssue_; }
    bool networkSectionOpen() const { return networkSectionOpen_; }
    bool shareListOffered() const { return shareListOffered_; }
    const std::vector<std::string>& shareChoices() const { return shareChoices_; }
    bool isListingShares() const { return isListingShares_; }
    const std::optional<ShareAsk>& shareAsk() const { return shareAsk_; }
    void setShareAsk(std::optional<ShareAsk> ask);
    const std::optional<filekitcore::Uuid>& selectedPlaceID() const { return selectedPlaceID_; }
    void setSelectedPlaceID(std::optional<filekitcore::Uuid> id);
    const ConnectionDraft& baseline() const { return baseline_; }
    const SMBDraft& smbBaseline() const { return smbBaseline_; }
    bool didConnect() const { return didConnect_; }

    // Preparing and loading.
    void prepare(commands::PaneSide side, paneui::ConnectionWindowFocus focus, std::optional<Row> select, bool fresh);
    // Refreshes the known hosts and the ssh aliases; `done` (optional) runs on the main thread
    // once both are in.
    void load(std::function<void()> done = nullptr);

    // The four sections of the server list, filtered by the address field.
    std::vector<Row> profileRows() const;
    std::vector<Row> recentRows() const;
    std::vector<Row> aliasRows() const;
    std::vector<Row> networkRows() const;
    std::vector<remotefs::RecentServerAddress> recentEntries() const;
    std::string title(const Row& row) const;
    static std::string displayName(const remotefs::ConnectionProfile& profile);
    static std::string displayName(const remotefs::SMBProfile& profile);
    static std::optional<filekitcore::Uuid> profileID(const std::optional<Row>& row);

    // Selection and the unsaved-changes guard.
    void select(std::optional<Row> row);
    bool isDirty() const;
    std::string unsavedTitle() const;
    void requestClose();
    // `done` (optional) runs when the answer has been carried out.
    void answerUnsaved(UnsavedChoice choice, std::function<void()> done = nullptr);

    // Connecting.
    void connect(bool inNewTab);

    // Saving and the form's table operations. `done` (optional) runs when the save has ended,
    // whichever way it ended.
    void save(std::function<void()> done = nullptr);
    void newProfile();
    void addPathMapRow();
    void removeSelectedPathMapRow();

    // Places of the profile in the form.
    const std::vector<PlaceDraft>& placeDrafts() const;
    void setPlaceDrafts(std::vector<PlaceDraft> places);
    void addPlace();
    void removePlace(const filekitcore::Uuid& id);
    void moveSelectedPlace(int offset);
    void movePlaces(const std::vector<std::size_t>& from, std::size_t to);
    static std::vector<remotefs::ServerPlace> mergingOutsidePlaces(const std::vector<remotefs::ServerPlace>& edited,
                                                                   const std::vector<remotefs::ServerPlace>& current,
                                                                   const std::vector<PlaceDraft>& baseline);

    // Deleting profiles, saved passwords and recent addresses. `done` (optional) runs when the
    // action has ended.
    void requestDelete();
    void deleteProfile(const filekitcore::Uuid& id, std::function<void()> done = nullptr);
    void deleteSMB(const filekitcore::Uuid& id, std::function<void()> done = nullptr);
    void removeSavedPassword(std::function<void()> done = nullptr);
    bool canRemoveSavedPassword() const;
    void removeSavedPassword(const remotefs::RecentServerAddress& recent, std::function<void()> done = nullptr);
    void clearRecents();
    static std::optional<remotefs::ConnectionProfile> profileSharing(const remotefs::KeychainAccount& account,
                                                                     const filekitcore::Uuid& besides,
                                                                     const std::vector<remotefs::ConnectionProfile>& profiles);
    static std::string removalText(remotefs::RemoveOutcome outcome, const std::string& name, bool byProfile);
    static std::string quickConnectionKeepsText(const std::string& account);
    static std::string otherEditionKeepsText(const std::string& account);
    static std::string quickConnectionMayKeepText(const std::string& account);

    // The pause after the last change of the SMB host or user before the share-list offer is
    // decided again.
    static constexpr std::chrono::milliseconds offerDelay{400};

    // The share list and the share question. `done` (optional) runs on the main thread when the
    // answer has been applied or dropped.
    void refreshShareListOffer(std::function<void()> done = nullptr);
    void listShares(std::function<void()> done = nullptr);
    void chooseShare(const std::string& share, const std::optional<filekitcore::Uuid>& place);
    void confirmShareAsk();
    // The sheet's cancel: drops the ask and the share choices; the message stays.
    void cancelShareAsk();

    // Network browsing. The note under the network section: why browsing shows nothing, or that
    // it is still searching; none once servers are listed.
    static const std::vector<std::string>& bonjourTypes();
    std::optional<std::string> networkNote() const;
    void startNetworkSearch();
    void stopBrowsing();

    // Address functions and texts.
    static std::string strippingPassword(std::string_view text);
    static std::string expandingTilde(std::string_view path, std::string_view home);
    static std::string userText(const filekitcore::AnyError& error, Action action);
    static std::string userText(const filekitcore::ServerPathMapRules::Issue& issue, Action action);
    // Asks `pickIdentityFile` for a key file; the draft takes the answer when it comes.
    void chooseIdentityFile();

private:
    // The chosen key file into the draft, below the home as "~/…".
    void takeIdentityFile(std::string path);
    struct Entry;
    struct FoldCache;

    template <class T>
    void assign(T& field, T value, Property property) {
        if (field == value) return;
        field = std::move(value);
        changes_.notify(property);
    }
    void setMessage(std::optional<std::string> text) { assign(message_, std::move(text), Property::message); }
    void requestFocus(Area area, std::optional<Field> field = std::nullopt);
    void setSelection(std::optional<Row> row) { assign(selection_, std::move(row), Property::selection); }
    std::size_t rowCount() const;
    bool matches(const std::vector<std::string>& texts, const std::string& foldedFilter) const;
    std::string foldedFilter() const;
    const std::vector<remotefs::ServerPlace>& storedPlaces(const filekitcore::Uuid& profile) const;
    const remotefs::ConnectionProfile* sftpProfile(const filekitcore::Uuid& id) const;

    void apply(std::optional<Row> row);
    void loadSFTP(const filekitcore::Uuid& id);
    void loadSMB(const filekitcore::Uuid& id);
    void runPending(const Pending& pending);
    void closeWindow();

    void resolveEffectiveLine();
    static std::string smbEffectiveLine(const remotefs::SMBProfile& profile);
    void fillFromRecent(const remotefs::RecentServerAddress& address);
    void fillFromBrowsed(const netshares::BrowsedService& service);

    void connectRecent(const remotefs::RecentServerAddress& address, bool inNewTab);
    void connectBrowsed(const netshares::BrowsedService& service, bool inNewTab);
    void connectSMB(const remotefs::SMBProfile& profile, std::optional<remotefs::ServerPlace> place,
                    std::optional<Row> row, bool saved, bool inNewTab);
    void handOverSFTP(const remotefs::ConnectRequest& request, const filekitcore::RemoteLabel& label,
                      std::optional<Row> row, bool inNewTab);
    void show(const ConnectionFieldError& error);
    void show(const SMBFieldError& error);
    void show(const PlaceIssue& issue);

    // Marks a profile action for as long as the returned scope lives; none while one runs.
    struct ActionScope;
    std::shared_ptr<ActionScope> beginAction(std::function<void()> done);
    void saveSMB(std::shared_ptr<ActionScope> scope);
    void finishSMB(std::shared_ptr<ActionScope> scope, remotefs::SMBProfile profile,
                   std::vector<remotefs::ServerPlace> places, SMBDraft baseline);
    void missingFolderHint(const remotefs::ConnectionProfile& profile, std::function<void(std::optional<std::string>)> done);
    std::pair<std::string, std::string> shareTarget() const;
    std::string sftpPasswordText(const filekitcore::Uuid& id, const remotefs::KeychainAccount& account) const;
    std::string smbPasswordText(const filekitcore::Uuid& id, const remotefs::KeychainAccount& account) const;
    void poseDelete(const std::string& name, const std::string& passwordText, std::function<void()> onConfirm);

    remotefs::ConnectionControlling& connections_;
    filekitcore::MainQueue& mainQueue_;
    std::shared_ptr<ServerCatalog> catalog_;
    std::string identityHome_;
    std::function<bool(const std::string&)> fileExists_;

    bool profileActionRunning_ = false;
    std::string address_;
    std::optional<Row> selection_;
    ConnectionDraft draft_;
    remotefs::ServerKind kind_ = remotefs::ServerKind::sftp;
    SMBDraft smbDraft_;
    std::optional<filekitcore::Uuid> selectedPathMapRow_;
    commands::PaneSide side_ = commands::PaneSide::left;
    std::optional<std::string> message_;
    Area focusedArea_ = Area::address;
    std::optional<Question> question_;
    FocusRequest focusRequest_;
    std::optional<std::string> effectiveLine_;
    std::vector<std::string> sshHosts_;
    bool hostListTruncated_ = false;
    std::vector<netshares::BrowsedService> browsed_;
    bool isBrowsing_ = false;
    std::optional<netshares::ServiceBrowseIssue> browseIssue_;
    bool networkSectionOpen_ = false;
    bool shareListOffered_ = false;
    std::vector<std::string> shareChoices_;
    bool isListingShares_ = false;
    std::optional<ShareAsk> shareAsk_;
    std::optional<filekitcore::Uuid> selectedPlaceID_;

    ConnectionDraft baseline_;
    SMBDraft smbBaseline_;
    remotefs::OperationHandle resolveTask_;
    std::uint64_t resolveSerial_ = 0;
    std::unordered_map<Row, std::string, RowHash> resolved_;  // effective lines already looked up
    bool didConnect_ = false;
    bool wantsListFocus_ = false;

    filekitcore::Clock* clock_;
    // Work on other threads posts its answer through this; after the model is gone it posts nothing.
    struct Outbox {
        explicit Outbox(filekitcore::MainQueue* queue) : queue(queue) {}
        void post(std::function<void()> fn);
        void close();
        std::mutex mutex;
        filekitcore::MainQueue* queue;
    };
    std::shared_ptr<Outbox> outbox_;
    std::string offerKey_;     // SMB host, user and kind the offer was last scheduled for
    std::jthread offerTimer_;  // the running pause before the offer is decided again
    void noteShareTarget();

    std::unique_ptr<FoldCache> cache_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);  // callbacks hold it weakly
    filekitcore::Observable<Property> changes_;
    filekitcore::Subscription catalogChanges_;
    filekitcore::Subscription profileChanges_;
};

}  // namespace zorvik::appshell

template <>
struct std::hash<zorvik::appshell::ConnectionWindowModel::Row> {
    std::size_t operator()(const zorvik::appshell::ConnectionWindowModel::Row& row) const noexcept {
        return zorvik::appshell::ConnectionWindowModel::RowHash{}(row);
    }
};
