#pragma once
// User-facing texts of the command layer. Every text is a German literal that doubles as
// its key in a string catalogue, with %@ (a text) and %lld (a count) standing for inserted
// values; where the catalogue has no entry, the German text is shown with the values
// filled in. Translations may refer to values by position ("%2$@").

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::commands {

// A text to be looked up: its key and the inserted values, already written out as text.
struct LocalizationValue {
    std::string key;
    std::vector<std::string> arguments;

    LocalizationValue() = default;
    LocalizationValue(std::string k, std::vector<std::string> args = {})
        : key(std::move(k)), arguments(std::move(args)) {}
    LocalizationValue(const char* k) : key(k) {}

    bool operator==(const LocalizationValue&) const = default;
};

// The translations of the module's texts; the application installs one at start.
class StringCatalogue {
public:
    virtual ~StringCatalogue() = default;
    // The text for `key` in `locale`, if the catalogue has one.
    virtual std::optional<std::string> lookup(std::string_view key, std::string_view locale) const = 0;
    // The languages the catalogue offers, most preferred first.
    virtual std::vector<std::string> preferredLocalizations() const = 0;
    // The user's current locale.
    virtual std::string currentLocale() const = 0;
};

// Installs (or, with null, removes) the catalogue. Without one every text is German.
void installStringCatalogue(std::shared_ptr<const StringCatalogue> catalogue);

// Fills the values into a format with %@, %lld, %n$@, %n$lld and %% placeholders.
std::string fillPlaceholders(std::string_view format, const std::vector<std::string>& arguments);

// The text in the current locale.
std::string localized(const LocalizationValue& value);

// A text bound to the command module's catalogue language; command titles are made this way.
struct LocalizedStringResource {
    LocalizationValue value;
    std::string locale;

    // The catalogue language: the catalogue's first preferred localisation, or "de" when
    // there is none; determined once.
    static LocalizedStringResource commands(LocalizationValue value);
    std::string resolved() const;

    bool operator==(const LocalizedStringResource&) const = default;
};

}  // namespace zorvik::commands
