#include "RemoteFS/Passwords/PasswordOwner.h"

namespace zorvik::remotefs {

namespace {
constexpr std::string_view ownerQuickText = "quick";
constexpr std::string_view ownerProfilePrefix = "profile:";
}  // namespace

std::string PasswordOwner::text() const {
    if (const auto* id = profileID()) return std::string(ownerProfilePrefix) + id->upperText();
    return std::string(ownerQuickText);
}

std::optional<PasswordOwner> PasswordOwner::fromText(std::string_view text) {
    if (text == ownerQuickText) return quickConnection();
    if (!text.starts_with(ownerProfilePrefix)) return std::nullopt;
    auto id = filekitcore::Uuid::parse(text.substr(ownerProfilePrefix.size()));
    if (!id) return std::nullopt;
    return profile(*id);
}

}  // namespace zorvik::remotefs

std::size_t std::hash<zorvik::remotefs::PasswordOwner>::operator()(
    const zorvik::remotefs::PasswordOwner& owner) const noexcept {
    if (const auto* id = owner.profileID()) return std::hash<zorvik::filekitcore::Uuid>{}(*id);
    return 0x9e3779b9u;
}
