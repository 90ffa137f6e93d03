#pragma once
// What the follow policy asks its caller to do; the policy itself never acts.

#include "Terminal/CommandLine/SSHTarget.h"
#include "Terminal/Follow/FollowState.h"

#include "FileKitCore/Paths/FSPath.h"

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

namespace zorvik::terminal {

struct FollowAction {
    // Send the shell to this folder.
    struct SendCd {
        filekitcore::FSPath folder;
        bool operator==(const SendCd&) const = default;
    };
    // Move the active pane to this folder.
    struct NavigateActive {
        filekitcore::FSPath folder;
        bool operator==(const NavigateActive&) const = default;
    };
    // Move the other pane to this folder.
    struct NavigateOther {
        filekitcore::FSPath folder;
        bool operator==(const NavigateOther&) const = default;
    };
    // Move the active pane to the folder and put its cursor on the named entry, when one is named.
    struct PreviewSource {
        filekitcore::FSPath folder;
        std::optional<std::string> cursorOn;
        bool operator==(const PreviewSource&) const = default;
    };
    // The integration state changed or was set anew.
    struct SetStatus {
        IntegrationState state = IntegrationState::pending;
        bool operator==(const SetStatus&) const = default;
    };
    // Offer a connection to this server; no target withdraws the offer.
    struct OfferServer {
        std::optional<SSHTarget> target;
        bool operator==(const OfferServer&) const = default;
    };

    std::variant<SendCd, NavigateActive, NavigateOther, PreviewSource, SetStatus, OfferServer> value;

    static FollowAction sendCd(filekitcore::FSPath folder) { return {SendCd{std::move(folder)}}; }
    static FollowAction navigateActive(filekitcore::FSPath folder) { return {NavigateActive{std::move(folder)}}; }
    static FollowAction navigateOther(filekitcore::FSPath folder) { return {NavigateOther{std::move(folder)}}; }
    static FollowAction previewSource(filekitcore::FSPath folder, std::optional<std::string> cursorOn) {
        return {PreviewSource{std::move(folder), std::move(cursorOn)}};
    }
    static FollowAction setStatus(IntegrationState state) { return {SetStatus{state}}; }
    static FollowAction offerServer(std::optional<SSHTarget> target) { return {OfferServer{std::move(target)}}; }

    template <class T>
    const T* as() const { return std::get_if<T>(&value); }

    bool operator==(const FollowAction&) const = default;
};

// For test failures and logs: "sendCd(/a/b)", "setStatus(active)", "offerServer(-)".
std::string describe(const FollowAction& action);

}  // namespace zorvik::terminal

template <>
struct std::hash<zorvik::terminal::FollowAction> {
    std::size_t operator()(const zorvik::terminal::FollowAction& action) const noexcept;
};
