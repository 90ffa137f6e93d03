#include "Commands/Localization.h"

#include <charconv>
#include <mutex>

namespace zorvik::commands {

namespace {

std::mutex catalogueLock;
std::shared_ptr<const StringCatalogue>& catalogueSlot() {
    static std::shared_ptr<const StringCatalogue> slot;
    return slot;
}

std::shared_ptr<const StringCatalogue> currentCatalogue() {
    std::lock_guard lock(catalogueLock);
    return catalogueSlot();
}

std::string resolve(const LocalizationValue& value, const StringCatalogue* catalogue, std::string_view locale) {
    std::optional<std::string> format;
    if (catalogue) format = catalogue->lookup(value.key, locale);
    return fillPlaceholders(format ? *format : value.key, value.arguments);
}

}  // namespace

void installStringCatalogue(std::shared_ptr<const StringCatalogue> catalogue) {
    std::lock_guard lock(catalogueLock);
    catalogueSlot() = std::move(catalogue);
}

std::string fillPlaceholders(std::string_view format, const std::vector<std::string>& arguments) {
    std::string out;
    out.reserve(format.size());
    std::size_t next = 0;  // the value the next unnumbered placeholder takes
    std::size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            ++i;
            continue;
        }
        std::string_view rest = format.substr(i + 1);
        if (rest.front() == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // An optional position "n$", then "@" or "lld".
        std::optional<std::size_t> position;
        std::size_t used = 0;
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        if (digits > 0 && digits < rest.size() && rest[digits] == '$') {
            std::size_t n = 0;
            std::from_chars(rest.data(), rest.data() + digits, n);
            if (n > 0) position = n - 1;
            used = digits + 1;
        }
        std::string_view spec = rest.substr(used);
        std::size_t specLength = spec.starts_with("@") ? 1 : spec.starts_with("lld") ? 3 : 0;
        if (specLength == 0 || (used > 0 && !position)) {
            out += c;
            ++i;
            continue;
        }
        std::size_t index = position ? *position : next++;
        if (index < arguments.size()) out += arguments[index];
        i += 1 + used + specLength;
    }
    return out;
}

std::string localized(const LocalizationValue& value) {
    auto catalogue = currentCatalogue();
    std::string locale = catalogue ? catalogue->currentLocale() : std::string("de");
    return resolve(value, catalogue.get(), locale);
}

LocalizedStringResource LocalizedStringResource::commands(LocalizationValue value) {
    static const std::string language = [] {
        auto catalogue = currentCatalogue();
        if (catalogue) {
            auto preferred = catalogue->preferredLocalizations();
            if (!preferred.empty()) return preferred.front();
        }
        return std::string("de");
    }();
    return LocalizedStringResource{std::move(value), language};
}

std::string LocalizedStringResource::resolved() const {
    auto catalogue = currentCatalogue();
    return resolve(value, catalogue.get(), locale);
}

}  // namespace zorvik::commands
