#pragma once
// Who relies on a saved server password: a saved profile, or the quick connections together.

#include "FileKitCore/Uuid.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zorvik::remotefs {

struct PasswordOwner {
    struct QuickConnection {
        bool operator==(const QuickConnection&) const = default;
    };
    std::variant<filekitcore::Uuid, QuickConnection> who;

    static PasswordOwner profile(filekitcore::Uuid id) { return {id}; }
    static PasswordOwner quickConnection() { return {QuickConnection{}}; }

    bool isQuickConnection() const { return std::holds_alternative<QuickConnection>(who); }
    const filekitcore::Uuid* profileID() const { return std::get_if<filekitcore::Uuid>(&who); }

    // "quick", or "profile:" + the identifier in upper case.
    std::string text() const;
    // Exactly "quick", or "profile:" + an identifier in either case; none for any other text.
    static std::optional<PasswordOwner> fromText(std::string_view text);

    bool operator==(const PasswordOwner&) const = default;
};

}  // namespace zorvik::remotefs

template <>
struct std::hash<zorvik::remotefs::PasswordOwner> {
    std::size_t operator()(const zorvik::remotefs::PasswordOwner& owner) const noexcept;
};
