// The batch rename's presets in the settings: one data value holding their JSON array.

#include "AppShell/Settings/AppSettings.h"
#include "Platform/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using zorvik::appshell::AppSettings;
using zorvik::batchrename::RenamePreset;
using zorvik::batchrename::RenameRule;
using zorvik::platform::DefaultsData;
using zorvik::platform::DefaultsValue;
using zorvik::platform::UserDefaults;

DefaultsData bytes(const std::string& text) { return DefaultsData(text.begin(), text.end()); }

TEST(RenamePresetSettings, AnAbsentOrUndecodableValueGivesNoPresets) {
    RenameRule rule;
    rule.namePattern = "Urlaub-[C]";
    const std::string good = nlohmann::json::array({zorvik::batchrename::encodePreset({"Fotos", rule})}).dump();
    struct Case {
        const char* name;
        std::optional<DefaultsValue> stored;
        std::size_t presets;
    };
    const std::vector<Case> cases{
        {"absent", std::nullopt, 0},
        {"a JSON array", DefaultsValue(bytes(good)), 1},
        {"a text instead of data", DefaultsValue(good), 0},
        {"no JSON", DefaultsValue(bytes("{[")), 0},
        {"no array", DefaultsValue(bytes("{}")), 0},
        {"one bad preset", DefaultsValue(bytes("[" + good.substr(1, good.size() - 2) + ", {\"name\": 1}]")), 0},
    };
    for (const auto& c : cases) {
        UserDefaults defaults = UserDefaults::inMemory();
        if (c.stored) {
            ASSERT_TRUE(defaults.set("batchRenamePresets", *c.stored).has_value());
        }
        AppSettings settings(defaults);
        EXPECT_EQ(settings.renamePresets().size(), c.presets) << c.name;
        if (c.presets) {
            EXPECT_EQ(settings.renamePresets().front(), (RenamePreset{"Fotos", rule})) << c.name;
        }
    }
}

TEST(RenamePresetSettings, EveryAssignmentWritesTheWholeList) {
    UserDefaults defaults = UserDefaults::inMemory();
    AppSettings settings(defaults);
    std::vector<std::string> changed;
    auto watch = settings.changed().subscribe([&](std::string_view key) { changed.emplace_back(key); });

    RenameRule photos;
    photos.namePattern = "Foto-[C:3]";
    const std::vector<RenamePreset> list{{"Fotos", photos}, {"__last", RenameRule{}}};
    settings.setRenamePresets(list);
    const auto stored = defaults.data("batchRenamePresets");
    ASSERT_TRUE(stored.has_value());
    const auto json = nlohmann::json::parse(std::string(stored->begin(), stored->end()));
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0]["name"], "Fotos");
    EXPECT_EQ(json[0]["rule"]["namePattern"], "Foto-[C:3]");
    EXPECT_EQ(AppSettings(defaults).renamePresets(), list);

    // An unchanged list is written again, without a change notice.
    ASSERT_TRUE(defaults.remove("batchRenamePresets").has_value());
    settings.setRenamePresets(list);
    EXPECT_TRUE(defaults.data("batchRenamePresets").has_value());
    EXPECT_EQ(changed, std::vector<std::string>{"batchRenamePresets"});

    // A list that cannot be encoded (a name that is no UTF-8) keeps the stored one.
    settings.setRenamePresets({{"\xff", RenameRule{}}});
    EXPECT_EQ(AppSettings(defaults).renamePresets(), list);
}

}  // namespace ZORVIK_UNITY_ID
