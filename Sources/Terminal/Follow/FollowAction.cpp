#include "Terminal/Follow/FollowAction.h"

#include "FileKitCore/HashCombine.h"

#include <fmt/format.h>

#include <type_traits>

namespace zorvik::terminal {

namespace {

const char* stateName(IntegrationState state) {
    switch (state) {
    case IntegrationState::pending: return "pending";
    case IntegrationState::active: return "active";
    case IntegrationState::fallback: return "fallback";
    }
    return "?";
}

}  // namespace

std::string describe(const FollowAction& action) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, FollowAction::SendCd>) {
                return fmt::format("sendCd({})", v.folder.description());
            } else if constexpr (std::is_same_v<T, FollowAction::NavigateActive>) {
                return fmt::format("navigateActive({})", v.folder.description());
            } else if constexpr (std::is_same_v<T, FollowAction::NavigateOther>) {
                return fmt::format("navigateOther({})", v.folder.description());
            } else if constexpr (std::is_same_v<T, FollowAction::PreviewSource>) {
                return fmt::format("previewSource({}, {})", v.folder.description(), v.cursorOn.value_or("-"));
            } else if constexpr (std::is_same_v<T, FollowAction::SetStatus>) {
                return fmt::format("setStatus({})", stateName(v.state));
            } else {
                return fmt::format("offerServer({})", v.target ? v.target->typed : std::string("-"));
            }
        },
        action.value);
}

}  // namespace zorvik::terminal

std::size_t std::hash<zorvik::terminal::FollowAction>::operator()(
    const zorvik::terminal::FollowAction& action) const noexcept {
    using namespace zorvik::terminal;
    using zorvik::filekitcore::hashField;
    std::size_t seed = action.value.index();
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, FollowAction::SetStatus>) {
                hashField(seed, static_cast<int>(v.state));
            } else if constexpr (std::is_same_v<T, FollowAction::OfferServer>) {
                hashField(seed, v.target.has_value());
                if (v.target) hashField(seed, *v.target);
            } else if constexpr (std::is_same_v<T, FollowAction::PreviewSource>) {
                hashField(seed, v.folder);
                hashField(seed, v.cursorOn.has_value());
                hashField(seed, v.cursorOn.value_or(std::string()));
            } else {
                hashField(seed, v.folder);
            }
        },
        action.value);
    return seed;
}
