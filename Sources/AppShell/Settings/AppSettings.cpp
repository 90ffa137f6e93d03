#include "AppShell/Settings/AppSettings.h"

#include "AppShell/Settings/SettingsCodec.h"
#include "AppShell/Toolbar/ToolbarCatalog.h"
#include "PaneUI/Terminal/TerminalOptionKey.h"
#include "Platform/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <strings.h>

namespace zorvik::appshell {

namespace {

using filekitcore::ConflictKind;
using filekitcore::Verdict;
using platform::DefaultsValue;

constexpr std::string_view kFunctionBarVisible = "functionBarVisible";
constexpr std::string_view kToolbarVisible = "toolbarVisible";
constexpr std::string_view kToolbarHiddenItems = "toolbarHiddenItems";
constexpr std::string_view kUndoCaptures = "undoCaptures";
constexpr std::string_view kOnboardingShown = "onboardingShown";
constexpr std::string_view kShowsHiddenEntries = "showsHiddenEntries";
constexpr std::string_view kShowsExtensionColumn = "showsExtensionColumn";
constexpr std::string_view kSizeInExactBytes = "sizeInExactBytes";
constexpr std::string_view kShowsTooltips = "showsTooltips";
constexpr std::string_view kEjectsZorvikMountsOnQuit = "ejectsZorvikMountsOnQuit";
constexpr std::string_view kRemembersVisitedFolders = "remembersVisitedFolders";
constexpr std::string_view kSearchAdvancedExpanded = "searchAdvancedExpanded";
constexpr std::string_view kPreviewWrapsLines = "previewWrapsLines";
constexpr std::string_view kPreviewHighlightsSyntax = "previewHighlightsSyntax";
constexpr std::string_view kPreviewShowsDelimitedAsTable = "previewShowsDelimitedAsTable";
constexpr std::string_view kTerminalDrawerVisible = "terminalDrawerVisible";
constexpr std::string_view kTerminalDrawerHeight = "terminalDrawerHeight";
constexpr std::string_view kTerminalFontFamily = "terminalFontFamily";
constexpr std::string_view kTerminalFontSize = "terminalFontSize";
constexpr std::string_view kTerminalLiveFollow = "terminalLiveFollow";
constexpr std::string_view kTerminalServerFollow = "terminalServerFollow";
constexpr std::string_view kTerminalOptionAsMeta = "terminalOptionAsMeta";
constexpr std::string_view kSettingsPage = "settingsPage";
constexpr std::string_view kTooltipDelay = "tooltipDelay";
constexpr std::string_view kConflictPresets = "conflictPresets";
constexpr std::string_view kBatchRenamePresets = "batchRenamePresets";
constexpr std::string_view kToolbarConfigurationImported = "toolbarConfigurationImported";
constexpr std::string_view kToolbarRecordPrefix = "NSToolbar Configuration ";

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

// A stored number (integers count), else the default.
double numberOr(const platform::UserDefaults& defaults, std::string_view key, double fallback) {
    return defaults.doubleValue(key).value_or(fallback);
}

AppSettings::Presets loadPresets(const platform::UserDefaults& defaults) {
    AppSettings::Presets presets;
    const auto stored = defaults.dictionary(kConflictPresets);
    if (!stored) return presets;
    for (const auto& [name, value] : *stored) {
        if (!value.as<std::string>()) return {};  // a dictionary with any other value counts as absent
    }
    for (const auto& [name, value] : *stored) {
        const auto kind = SettingsCodec::kind(name);
        if (!kind) continue;
        const auto verdict = SettingsCodec::verdict(*value.as<std::string>());
        if (verdict && AppSettings::isValidPreset(*kind, *verdict)) presets.insert_or_assign(*kind, *verdict);
    }
    return presets;
}

platform::DefaultsDictionary encodePresets(const AppSettings::Presets& presets) {
    platform::DefaultsDictionary stored;
    for (const auto& [kind, verdict] : presets) {
        if (!AppSettings::isValidPreset(kind, verdict)) continue;
        stored.emplace(std::string(SettingsCodec::name(kind)), std::string(*SettingsCodec::name(verdict)));
    }
    return stored;
}

bool numberIsFalse(const DefaultsValue& value) {
    if (const auto* b = value.as<bool>()) return !*b;
    if (const auto* i = value.as<std::int64_t>()) return *i == 0;
    if (const auto* d = value.as<double>()) return *d == 0;
    return false;
}

// The layout that a former platform toolbar recorded for the main window: the items it did not
// show become hidden items, a hidden toolbar stays hidden. Nothing the user has is overwritten,
// the old record stays, and the whole step runs once per store.
void importToolbarConfigurationOnce(platform::UserDefaults& defaults) {
    if (defaults.boolValue(kToolbarConfigurationImported) == true) return;
    const auto record =
        defaults.dictionary(std::string(kToolbarRecordPrefix) + std::string(ToolbarCatalog::toolbarIdentifier));
    if (record && !record->empty()) {
        const auto identifiers = record->find("TB Item Identifiers");
        const auto* list = identifiers != record->end() ? identifiers->second.as<platform::DefaultsArray>() : nullptr;
        const bool allText = list && std::ranges::all_of(*list, [](const DefaultsValue& v) {
            return v.as<std::string>() != nullptr;
        });
        if (allText && !defaults.get(kToolbarHiddenItems)) {
            std::vector<ToolbarItem> present;
            for (const auto& value : *list) {
                for (const auto item : ToolbarCatalog::allItems) {
                    if (ToolbarCatalog::identifier(item) == *value.as<std::string>()) present.push_back(item);
                }
            }
            platform::DefaultsArray hidden;
            for (const auto item : ToolbarCatalog::allItems) {
                if (item == ToolbarItem::settings || item == ToolbarItem::terminal || item == ToolbarItem::compare ||
                    item == ToolbarItem::connect) {
                    continue;
                }
                if (std::ranges::find(present, item) == present.end()) hidden.emplace_back(ToolbarCatalog::rawName(item));
            }
            (void)defaults.set(kToolbarHiddenItems, std::move(hidden));
        }
        const auto shown = record->find("TB Is Shown");
        if (shown != record->end() && numberIsFalse(shown->second) && !defaults.get(kToolbarVisible)) {
            (void)defaults.set(kToolbarVisible, false);
        }
    }
    (void)defaults.set(kToolbarConfigurationImported, true);
}

}  // namespace

paneui::TerminalOptionKey AppSettings::defaultTerminalOptionKey() { return paneui::TerminalOptionKey::both; }

double AppSettings::clampedTerminalFontSize(double size) {
    if (!std::isfinite(size)) return defaultTerminalFontSize;
    return std::clamp(size, minimumTerminalFontSize, maximumTerminalFontSize);
}

double AppSettings::clampedTooltipDelay(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return 0;
    const double bounded = std::clamp(seconds, minimumTooltipDelay, maximumTooltipDelay);
    double best = minimumTooltipDelay;
    double bestDistance = std::abs(bounded - best);
    for (const double choice : tooltipDelayChoices) {
        if (choice == 0) continue;
        const double distance = std::abs(bounded - choice);
        // Distances closer than this count as a tie, which the smaller choice wins.
        if (distance < bestDistance - 1e-9) {
            best = choice;
            bestDistance = distance;
        }
    }
    return best;
}

AppSettings::AppSettings(platform::UserDefaults& defaults) : defaults_(defaults) {
    importToolbarConfigurationOnce(defaults);

    functionBarVisible_ = booleanOr(defaults, kFunctionBarVisible, true);
    toolbarVisible_ = booleanOr(defaults, kToolbarVisible, true);
    toolbarHiddenItems_ = stringList(defaults, kToolbarHiddenItems);
    undoCaptures_ = booleanOr(defaults, kUndoCaptures, true);
    onboardingShown_ = lenientBoolean(defaults, kOnboardingShown);
    showsHiddenEntries_ = lenientBoolean(defaults, kShowsHiddenEntries);
    showsExtensionColumn_ = lenientBoolean(defaults, kShowsExtensionColumn);
    sizeInExactBytes_ = lenientBoolean(defaults, kSizeInExactBytes);
    showsTooltips_ = booleanOr(defaults, kShowsTooltips, true);
    ejectsZorvikMountsOnQuit_ = lenientBoolean(defaults, kEjectsZorvikMountsOnQuit);
    remembersVisitedFolders_ = booleanOr(defaults, kRemembersVisitedFolders, true);
    searchAdvancedExpanded_ = lenientBoolean(defaults, kSearchAdvancedExpanded);
    previewWrapsLines_ = booleanOr(defaults, kPreviewWrapsLines, true);
    previewHighlightsSyntax_ = booleanOr(defaults, kPreviewHighlightsSyntax, true);
    previewShowsDelimitedAsTable_ = booleanOr(defaults, kPreviewShowsDelimitedAsTable, true);
    terminalDrawerVisible_ = lenientBoolean(defaults, kTerminalDrawerVisible);
    terminalDrawerHeight_ = numberOr(defaults, kTerminalDrawerHeight, 0);
    terminalFontFamily_ = defaults.string(kTerminalFontFamily).value_or("");
    terminalFontSize_ = clampedTerminalFontSize(numberOr(defaults, kTerminalFontSize, defaultTerminalFontSize));
    terminalLiveFollow_ = booleanOr(defaults, kTerminalLiveFollow, true);
    terminalServerFollow_ = booleanOr(defaults, kTerminalServerFollow, true);
    terminalOptionKey_ = defaultTerminalOptionKey();
    if (const auto name = defaults.string(kTerminalOptionAsMeta)) {
        terminalOptionKey_ = paneui::terminalOptionKeyFromRawValue(*name).value_or(defaultTerminalOptionKey());
    }
    if (const auto name = defaults.string(kSettingsPage)) {
        settingsPage_ = SettingsPages::page(*name).value_or(SettingsPage::general);
    }
    const auto selection = paneui::readStoredThemeSelection(defaults);
    theme_ = selection.theme;
    themeAccent_ = selection.accentSource;
    tooltipDelay_ = clampedTooltipDelay(numberOr(defaults, kTooltipDelay, defaultTooltipDelay));
    conflictPresets_ = loadPresets(defaults);
    if (const auto stored = defaults.data(kBatchRenamePresets)) {
        renamePresets_ = batchrename::decodePresetList(
            std::string_view(reinterpret_cast<const char*>(stored->data()), stored->size()));
    }
}

void AppSettings::setRenamePresets(std::vector<batchrename::RenamePreset> presets) {
    const bool changes = renamePresets_ != presets;
    renamePresets_ = std::move(presets);
    if (const auto text = batchrename::encodePresetList(renamePresets_)) {
        // A failed write keeps the list for this run; the next assignment writes again.
        (void)defaults_.set(kBatchRenamePresets, DefaultsValue(platform::DefaultsData(text->begin(), text->end())));
    }
    if (changes) changed_.notify(kBatchRenamePresets);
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

template <class T, class Stored>
void AppSettings::assign(T& field, T value, std::string_view key, Stored stored) {
    const bool changes = !(field == value);
    field = std::move(value);
    // A failed write keeps the value for this run; the next assignment writes again.
    (void)defaults_.set(key, DefaultsValue(stored(field)));
    if (changes) changed_.notify(key);
}

void AppSettings::assign(bool& field, bool value, std::string_view key) {
    assign(field, value, key, [](bool v) { return v; });
}

void AppSettings::setFunctionBarVisible(bool value) { assign(functionBarVisible_, value, kFunctionBarVisible); }
void AppSettings::setUndoCaptures(bool value) { assign(undoCaptures_, value, kUndoCaptures); }
void AppSettings::setShowsHiddenEntries(bool value) { assign(showsHiddenEntries_, value, kShowsHiddenEntries); }
void AppSettings::setShowsExtensionColumn(bool value) { assign(showsExtensionColumn_, value, kShowsExtensionColumn); }
void AppSettings::setSizeInExactBytes(bool value) { assign(sizeInExactBytes_, value, kSizeInExactBytes); }
void AppSettings::setRemembersVisitedFolders(bool value) { assign(remembersVisitedFolders_, value, kRemembersVisitedFolders); }
void AppSettings::setEjectsZorvikMountsOnQuit(bool value) { assign(ejectsZorvikMountsOnQuit_, value, kEjectsZorvikMountsOnQuit); }
void AppSettings::setShowsTooltips(bool value) { assign(showsTooltips_, value, kShowsTooltips); }
void AppSettings::setSearchAdvancedExpanded(bool value) { assign(searchAdvancedExpanded_, value, kSearchAdvancedExpanded); }
void AppSettings::setOnboardingShown(bool value) { assign(onboardingShown_, value, kOnboardingShown); }
void AppSettings::setPreviewWrapsLines(bool value) { assign(previewWrapsLines_, value, kPreviewWrapsLines); }
void AppSettings::setPreviewHighlightsSyntax(bool value) { assign(previewHighlightsSyntax_, value, kPreviewHighlightsSyntax); }
void AppSettings::setPreviewShowsDelimitedAsTable(bool value) {
    assign(previewShowsDelimitedAsTable_, value, kPreviewShowsDelimitedAsTable);
}
void AppSettings::setTerminalDrawerVisible(bool value) { assign(terminalDrawerVisible_, value, kTerminalDrawerVisible); }
void AppSettings::setTerminalLiveFollow(bool value) { assign(terminalLiveFollow_, value, kTerminalLiveFollow); }
void AppSettings::setTerminalServerFollow(bool value) { assign(terminalServerFollow_, value, kTerminalServerFollow); }
void AppSettings::setToolbarVisible(bool value) { assign(toolbarVisible_, value, kToolbarVisible); }

void AppSettings::setTooltipDelay(double seconds) {
    assign(tooltipDelay_, clampedTooltipDelay(seconds), kTooltipDelay, [](double v) { return v; });
}

void AppSettings::setTerminalDrawerHeight(double points) {
    // Stored as given, like the read: the drawer itself treats what it cannot use.
    const bool changes = !(terminalDrawerHeight_ == points) && !(std::isnan(points) && std::isnan(terminalDrawerHeight_));
    terminalDrawerHeight_ = points;
    // A drag assigns it many times a second: written at a pace, not on every call.
    defaults_.setDeferred(kTerminalDrawerHeight, points);
    if (changes) changed_.notify(kTerminalDrawerHeight);
}

void AppSettings::setTerminalFontFamily(std::string value) {
    assign(terminalFontFamily_, std::move(value), kTerminalFontFamily, [](const std::string& v) { return v; });
}

void AppSettings::setTerminalFontSize(double points) {
    assign(terminalFontSize_, clampedTerminalFontSize(points), kTerminalFontSize, [](double v) { return v; });
}

void AppSettings::setTerminalOptionKey(paneui::TerminalOptionKey value) {
    assign(terminalOptionKey_, value, kTerminalOptionAsMeta,
           [](paneui::TerminalOptionKey v) { return paneui::rawValue(v); });
}

void AppSettings::setSettingsPage(SettingsPage value) {
    assign(settingsPage_, value, kSettingsPage, [](SettingsPage v) { return SettingsPages::rawName(v); });
}

void AppSettings::setTheme(paneui::ThemeID value) {
    assign(theme_, value, paneui::themeDefaultsKey, [](paneui::ThemeID v) { return paneui::themeIDName(v); });
}

void AppSettings::setThemeAccent(paneui::ThemeAccentSource value) {
    assign(themeAccent_, value, paneui::themeAccentDefaultsKey,
           [](paneui::ThemeAccentSource v) { return paneui::accentSourceName(v); });
}

void AppSettings::setConflictPresets(Presets value) {
    std::erase_if(value, [](const auto& pair) { return !isValidPreset(pair.first, pair.second); });
    assign(conflictPresets_, std::move(value), kConflictPresets, encodePresets);
}

void AppSettings::setToolbarHiddenItems(std::vector<std::string> value) {
    assign(toolbarHiddenItems_, std::move(value), kToolbarHiddenItems, [](const std::vector<std::string>& v) {
        return platform::DefaultsArray(v.begin(), v.end());
    });
}

}  // namespace zorvik::appshell
