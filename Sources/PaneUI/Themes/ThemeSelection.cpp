#include "PaneUI/Themes/ThemeSelection.h"

#include "Platform/UserDefaults.h"

namespace zorvik::paneui {

namespace {

constexpr std::array<std::string_view, 5> themeNames{"system", "studio", "nord", "warm", "graphit"};
constexpr std::array<std::string_view, 2> accentNames{"theme", "system"};

struct ContrastFlag {
    std::mutex mutex;
    bool value = false;
};

ContrastFlag& contrastFlag() {
    static ContrastFlag flag;
    return flag;
}

}  // namespace

std::string_view themeIDName(ThemeID id) { return themeNames[static_cast<std::size_t>(id)]; }

std::optional<ThemeID> themeIDFromName(std::string_view name) {
    for (ThemeID id : allThemeIDs) {
        if (themeIDName(id) == name) return id;
    }
    return std::nullopt;
}

std::string_view accentSourceName(ThemeAccentSource source) { return accentNames[static_cast<std::size_t>(source)]; }

std::optional<ThemeAccentSource> accentSourceFromName(std::string_view name) {
    for (ThemeAccentSource source : allAccentSources) {
        if (accentSourceName(source) == name) return source;
    }
    return std::nullopt;
}

std::string_view syntaxVariantName(SyntaxVariant v) {
    constexpr std::array<std::string_view, 4> names{"light", "dark", "highContrastLight", "highContrastDark"};
    return names[static_cast<std::size_t>(v)];
}

std::vector<ThemeContext> ThemeContext::allCases() {
    std::vector<ThemeContext> cases;
    cases.reserve(40);
    for (ThemeID theme : allThemeIDs) {
        for (bool dark : {false, true}) {
            for (bool contrast : {false, true}) {
                for (ThemeAccentSource source : allAccentSources) cases.push_back({theme, dark, contrast, source});
            }
        }
    }
    return cases;
}

ThemeSelection ThemeSeam::current() const {
    std::lock_guard lock(mutex_);
    return value_;
}

bool ThemeSeam::set(ThemeSelection selection) {
    std::lock_guard lock(mutex_);
    if (value_ == selection) return false;
    value_ = selection;
    return true;
}

ThemeSeam& activeThemeSeam() {
    static ThemeSeam seam;
    return seam;
}

ThemeSelection activeSelection() { return activeThemeSeam().current(); }

bool increaseContrast() {
    auto& flag = contrastFlag();
    std::lock_guard lock(flag.mutex);
    return flag.value;
}

void overrideIncreaseContrast(bool value) {
    auto& flag = contrastFlag();
    std::lock_guard lock(flag.mutex);
    flag.value = value;
}

namespace ThemeRegistry {

const std::vector<ThemeID>& shownThemes() {
    static const std::vector<ThemeID> themes{ThemeID::system, ThemeID::studio, ThemeID::nord, ThemeID::warm,
                                             ThemeID::graphit};
    return themes;
}

ThemeID resolved(ThemeID id) {
    for (ThemeID shown : shownThemes()) {
        if (shown == id) return id;
    }
    return ThemeID::system;
}

}  // namespace ThemeRegistry

ThemeSelection readStoredThemeSelection(const platform::UserDefaults& defaults) {
    ThemeSelection selection;
    if (auto theme = defaults.string(themeDefaultsKey)) selection.theme = themeIDFromName(*theme).value_or(ThemeID::system);
    auto accent = defaults.string(themeAccentDefaultsKey);
    selection.accentSource = accent && *accent == "system" ? ThemeAccentSource::system : ThemeAccentSource::theme;
    return selection;
}

std::expected<void, platform::DefaultsError> storeThemeSelection(platform::UserDefaults& defaults,
                                                                 ThemeSelection selection) {
    if (auto stored = defaults.set(themeDefaultsKey, themeIDName(selection.theme)); !stored) return stored;
    return defaults.set(themeAccentDefaultsKey, accentSourceName(selection.accentSource));
}

bool applyStoredThemeSelection(const platform::UserDefaults& defaults) {
    ThemeSelection stored = readStoredThemeSelection(defaults);
    return activeThemeSeam().set({ThemeRegistry::resolved(stored.theme), stored.accentSource});
}

}  // namespace zorvik::paneui
