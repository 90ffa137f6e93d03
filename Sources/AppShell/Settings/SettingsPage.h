#pragma once
// The pages of the settings window: their stored names, titles, accessibility identifiers, the
// labels of their controls (which the command palette indexes) and which of them are shown.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::appshell {

// In sidebar order.
enum class SettingsPage : std::uint8_t { general, appearance, files, keyboard, terminal, preview, updates };

namespace SettingsPages {

inline constexpr std::array<SettingsPage, 7> allPages{SettingsPage::general,  SettingsPage::appearance,
                                                      SettingsPage::files,    SettingsPage::keyboard,
                                                      SettingsPage::terminal, SettingsPage::preview,
                                                      SettingsPage::updates};

// The stored name ("general" …).
std::string_view rawName(SettingsPage page);
// Exactly one of the stored names, case included; none for anything else.
std::optional<SettingsPage> page(std::string_view rawName);

std::string title(SettingsPage page);
// "zorv.settings.page.<name>" on the sidebar row, "zorv.settings.pane.<name>" on the page's form.
std::string accessibilityIdentifier(SettingsPage page);
std::string paneIdentifier(SettingsPage page);
// The labels of the page's controls, in the page's order.
const std::vector<std::string>& controlKeys(SettingsPage page);

// Every page in order; the updates page only when a software updater is available.
std::vector<SettingsPage> visible(bool updaterAvailable);
// The page itself when it is shown, else the general page.
SettingsPage resolved(SettingsPage page, bool updaterAvailable);

}  // namespace SettingsPages

}  // namespace zorvik::appshell
