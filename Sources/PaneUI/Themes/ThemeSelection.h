#pragma once
// The theme in force: which theme, and whether the accent comes from the theme or the system.
// One process-wide seam holds it and one flag holds the increased-contrast setting; the main
// thread writes both, colour resolution reads them on any thread.

#include <array>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace zorvik::platform {
class UserDefaults;
struct DefaultsError;
}  // namespace zorvik::platform

namespace zorvik::paneui {

enum class ThemeID : std::uint8_t { system, studio, nord, warm, graphit };
inline constexpr std::array<ThemeID, 5> allThemeIDs{ThemeID::system, ThemeID::studio, ThemeID::nord,
                                                   ThemeID::warm, ThemeID::graphit};
std::string_view themeIDName(ThemeID id);
// Exactly one of the five names, case included.
std::optional<ThemeID> themeIDFromName(std::string_view name);

enum class ThemeAccentSource : std::uint8_t { theme, system };
inline constexpr std::array<ThemeAccentSource, 2> allAccentSources{ThemeAccentSource::theme, ThemeAccentSource::system};
std::string_view accentSourceName(ThemeAccentSource source);
std::optional<ThemeAccentSource> accentSourceFromName(std::string_view name);

struct ThemeSelection {
    ThemeID theme = ThemeID::system;
    ThemeAccentSource accentSource = ThemeAccentSource::theme;

    static constexpr ThemeSelection standard() { return {}; }
    // The system theme always takes the system accent, whatever source is stored.
    ThemeAccentSource effectiveAccentSource() const {
        return theme == ThemeID::system ? ThemeAccentSource::system : accentSource;
    }
    bool operator==(const ThemeSelection&) const = default;
};

// The four appearance variants; they also select the syntax colour rows.
enum class SyntaxVariant : std::uint8_t { light, dark, highContrastLight, highContrastDark };
inline constexpr std::array<SyntaxVariant, 4> allSyntaxVariants{
    SyntaxVariant::light, SyntaxVariant::dark, SyntaxVariant::highContrastLight, SyntaxVariant::highContrastDark};
constexpr bool isDarkVariant(SyntaxVariant v) { return v == SyntaxVariant::dark || v == SyntaxVariant::highContrastDark; }
constexpr bool isHighContrastVariant(SyntaxVariant v) {
    return v == SyntaxVariant::highContrastLight || v == SyntaxVariant::highContrastDark;
}
// The desktop has no high-contrast appearances of its own: the variant is the appearance's
// darkness combined with the increased-contrast flag.
constexpr SyntaxVariant syntaxVariant(bool dark, bool increaseContrast) {
    if (dark) return increaseContrast ? SyntaxVariant::highContrastDark : SyntaxVariant::dark;
    return increaseContrast ? SyntaxVariant::highContrastLight : SyntaxVariant::light;
}
std::string_view syntaxVariantName(SyntaxVariant v);

// A theme in one appearance, to preview it without making it active.
struct ThemeContext {
    ThemeID theme = ThemeID::system;
    bool dark = false;
    bool increaseContrast = false;
    ThemeAccentSource accentSource = ThemeAccentSource::theme;

    ThemeSelection selection() const { return {theme, accentSource}; }
    SyntaxVariant variant() const { return syntaxVariant(dark, increaseContrast); }
    bool operator==(const ThemeContext&) const = default;

    // All 40 combinations: by theme, then dark (false first), contrast (false first), accent source.
    static std::vector<ThemeContext> allCases();
};

class ThemeSeam {
public:
    explicit ThemeSeam(ThemeSelection selection = ThemeSelection::standard()) : value_(selection) {}
    ThemeSelection current() const;
    // Stores the selection; false (and nothing changed) when it is already stored.
    bool set(ThemeSelection selection);

private:
    mutable std::mutex mutex_;
    ThemeSelection value_;
};

// The process's seam, created on first use holding (system, theme).
ThemeSeam& activeThemeSeam();
ThemeSelection activeSelection();

// The increased-contrast flag (false until read or overridden).
bool increaseContrast();
void overrideIncreaseContrast(bool value);
// Reads the desktop's high-contrast setting into the flag (false where the desktop has none).
void readSystemIncreaseContrast();

namespace ThemeRegistry {
// The themes offered in the settings, in this order.
const std::vector<ThemeID>& shownThemes();
// The id itself when it is offered, otherwise system.
ThemeID resolved(ThemeID id);
}  // namespace ThemeRegistry

// The stored selection under the user-settings keys "theme" and "themeAccent", read leniently:
// a missing, non-text or unknown theme is system; an accent other than exactly "system" is theme.
inline constexpr std::string_view themeDefaultsKey = "theme";
inline constexpr std::string_view themeAccentDefaultsKey = "themeAccent";
ThemeSelection readStoredThemeSelection(const platform::UserDefaults& defaults);
std::expected<void, platform::DefaultsError> storeThemeSelection(platform::UserDefaults& defaults,
                                                                 ThemeSelection selection);
// Puts the stored selection (its theme passed through ThemeRegistry::resolved) into the active seam;
// true when that changed the seam, so the caller announces the change to the views.
bool applyStoredThemeSelection(const platform::UserDefaults& defaults);

}  // namespace zorvik::paneui
