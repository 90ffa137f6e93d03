#pragma once
// zvik's messages in German and English, and the rule that fills in their placeholders.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zorvik::zvik {

struct ZvikText {
    enum class Key {
        notFound,
        unreadable,
        noPaths,
        listFolder,
        listFailed,
        listUnreadable,
        usage,
        localOnly,
        appMissing,
        noAnswer,
        handOverFailed,
        help,
    };
    static constexpr std::array allKeys{Key::notFound,   Key::unreadable,     Key::noPaths,  Key::listFolder,
                                        Key::listFailed, Key::listUnreadable, Key::usage,    Key::localOnly,
                                        Key::appMissing, Key::noAnswer,       Key::handOverFailed, Key::help};

    static std::string_view rawValue(Key key);
    static std::optional<Key> fromRawValue(std::string_view raw);

    // Built on first use; each holds every key.
    static const std::unordered_map<Key, std::string>& german();
    static const std::unordered_map<Key, std::string>& english();

    // The text of `key` in the chosen language (its raw value when missing) with every "{reason}",
    // then every "{name}", then every "{path}" replaced, in that order, as plain text.
    static std::string message(Key key, bool inGerman, std::string_view name, std::string_view path = {},
                               std::string_view reason = {});
};

}  // namespace zorvik::zvik
