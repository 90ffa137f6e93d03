#include "AppShell/Settings/AppSettings.h"

#include "Platform/UserDefaults.h"

#include <cstdlib>
#include <strings.h>

namespace zorvik::appshell {

namespace {

using filekitcore::ConflictKind;
using filekitcore::Verdict;
using platform::DefaultsValue;

constexpr std::string_view kFunctionBarVisible = "functionBarVisible";
constexpr std::string_view kOnboardingShown = "onboardingShown";
constexpr std::string_view kShowsTooltips = "showsTooltips";
constexpr std::string_view kRemembersVisitedFolders = "remembersVisitedFolders";
constexpr std::string_view kEjectsZorvikMountsOnQuit = "ejectsZorvikMountsOnQuit";
constexpr std::string_view kUndoCaptures = "undoCaptures";
constexpr std::string_view kConflictPresets = "conflictPresets";
constexpr std::string_view kToolbarVisible = "toolbarVisible";
constexpr std::string_view kToolbarHiddenItems = "toolbarHiddenItems";

// An array of strings, else empty.
std::vector<std::string> stringList(const platform::UserDefaults& defaults, std::string_view key) {
    std::vector<std::string> list;
    const auto stored = defaults.array(key);
    if (!stored) return list;
    for (const auto& value : *stored) {
        const auto* text = value.as<std::string>();
        if (!text) return {};
        list.push_back(*text);
    }
    return list;
}

// A stored boolean, else the default.
bool booleanOr(const platform::UserDefaults& defaults, std::string_view key, bool fallback) {
    return defaults.boolValue(key).value_or(fallback);
}

// The lenient boolean of the defaults system: numbers are true when not zero, texts when they
// say yes or true or start with a number other than zero; anything else is false.
bool lenientBoolean(const platform::UserDefaults& defaults, std::string_view key) {
    const auto value = defaults.get(key);
    if (!value) return false;
    if (const auto* b = value->as<bool>()) return *b;
    if (const auto* i = value->as<std::int64_t>()) return *i != 0;
    if (const auto* d = value->as<double>()) return *d != 0;
    if (const auto* s = value->as<std::string>()) {
        if (::strcasecmp(s->c_str(), "yes") == 0 || ::strcasecmp(s->c_str(), "true") == 0) return true;
        return std::strtol(s->c_str(), nullptr, 10) != 0;
    }
    return false;
}

AppSettings::Presets loadPresets(const platform::UserDefaults& defaults) {
    AppSettings::Presets presets;
    const auto stored = defaults.dictionary(kConflictPresets);
    if (!stored) return presets;
    for (const auto& [name, value] : *stored) {
        if (!value.as<std::string>()) return {};  // a dictionary with any other value counts as absent
    }
    for (const auto& [name, value] : *stored) {
        const auto kind = filekitcore::conflictKindNamed(name);
        const auto verdict = Verdict::named(*value.as<std::string>());
        if (kind && verdict && AppSettings::isValidPreset(*kind, *verdict)) presets.insert_or_assign(*kind, *verdict);
    }
    return presets;
}

}  // namespace

AppSettings::AppSettings(platform::UserDefaults& defaults)
    : defaults_(defaults),
      functionBarVisible_(booleanOr(defaults, kFunctionBarVisible, true)),
      onboardingShown_(lenientBoolean(defaults, kOnboardingShown)),
      showsTooltips_(booleanOr(defaults, kShowsTooltips, true)),
      remembersVisitedFolders_(booleanOr(defaults, kRemembersVisitedFolders, true)),
      ejectsZorvikMountsOnQuit_(lenientBoolean(defaults, kEjectsZorvikMountsOnQuit)),
      undoCaptures_(booleanOr(defaults, kUndoCaptures, true)),
      conflictPresets_(loadPresets(defaults)),
      toolbarVisible_(booleanOr(defaults, kToolbarVisible, true)),
      toolbarHiddenItems_(stringList(defaults, kToolbarHiddenItems)) {
    const auto selection = paneui::readStoredThemeSelection(defaults);
    theme_ = selection.theme;
    themeAccent_ = selection.accentSource;
}

bool AppSettings::isValidPreset(ConflictKind kind, const Verdict& verdict) {
    switch (verdict.kind()) {
        case Verdict::Kind::cancel:
        case Verdict::Kind::retry:
        case Verdict::Kind::rename: return false;
        default: return verdict.isOffered(kind);
    }
}

commands::OperationDefaults AppSettings::operationDefaults() const {
    commands::OperationDefaults result;
    result.presets = conflictPresets_;
    result.undoPolicy = undoCaptures_ ? fileops::UndoPolicy::capture() : fileops::UndoPolicy::none();
    return result;
}

void AppSettings::assign(bool& field, bool value, std::string_view key) {
    const bool changes = field != value;
    field = value;
    // A failed write keeps the value for this run; the next assignment writes again.
    (void)defaults_.set(key, value);
    if (changes) changed_.notify(key);
}

void AppSettings::setFunctionBarVisible(bool value) { assign(functionBarVisible_, value, kFunctionBarVisible); }
void AppSettings::setOnboardingShown(bool value) { assign(onboardingShown_, value, kOnboardingShown); }
void AppSettings::setShowsTooltips(bool value) { assign(showsTooltips_, value, kShowsTooltips); }
void AppSettings::setRemembersVisitedFolders(bool value) { assign(remembersVisitedFolders_, value, kRemembersVisitedFolders); }
void AppSettings::setEjectsZorvikMountsOnQuit(bool value) { assign(ejectsZorvikMountsOnQuit_, value, kEjectsZorvikMountsOnQuit); }
void AppSettings::setUndoCaptures(bool value) { assign(undoCaptures_, value, kUndoCaptures); }

void AppSettings::setTheme(paneui::ThemeID value) {
    const bool changes = theme_ != value;
    theme_ = value;
    (void)defaults_.set(paneui::themeDefaultsKey, paneui::themeIDName(value));
    if (changes) changed_.notify(paneui::themeDefaultsKey);
}

void AppSettings::setThemeAccent(paneui::ThemeAccentSource value) {
    const bool changes = themeAccent_ != value;
    themeAccent_ = value;
    (void)defaults_.set(paneui::themeAccentDefaultsKey, paneui::accentSourceName(value));
    if (changes) changed_.notify(paneui::themeAccentDefaultsKey);
}

void AppSettings::setConflictPresets(Presets value) {
    std::erase_if(value, [](const auto& pair) { return !isValidPreset(pair.first, pair.second); });
    const bool changes = conflictPresets_ != value;
    conflictPresets_ = std::move(value);
    platform::DefaultsDictionary stored;
    for (const auto& [kind, verdict] : conflictPresets_) {
        stored.emplace(std::string(filekitcore::conflictKindName(kind)), std::string(*verdict.name()));
    }
    (void)defaults_.set(kConflictPresets, std::move(stored));
    if (changes) changed_.notify(kConflictPresets);
}

void AppSettings::setToolbarVisible(bool value) { assign(toolbarVisible_, value, kToolbarVisible); }

void AppSettings::setToolbarHiddenItems(std::vector<std::string> value) {
    const bool changes = toolbarHiddenItems_ != value;
    toolbarHiddenItems_ = std::move(value);
    platform::DefaultsArray stored(toolbarHiddenItems_.begin(), toolbarHiddenItems_.end());
    (void)defaults_.set(kToolbarHiddenItems, std::move(stored));
    if (changes) changed_.notify(kToolbarHiddenItems);
}

}  // namespace zorvik::appshell
