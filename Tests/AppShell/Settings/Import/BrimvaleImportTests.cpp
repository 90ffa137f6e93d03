#include "AppShell/Settings/Import/BrimvaleImport.h"
#include "AppShell/Settings/Import/OutcomePrinting.h"

#include "Commands/DialogRequests.h"
#include "FileKitCore/AppSupportFolder.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::appshell::BrimvaleImport;
using zorvik::appshell::BrimvaleImportReport;
using zorvik::appshell::LegacyImport;
using zorvik::filekitcore::AppSupportFolder;
using zorvik::platform::DefaultsArray;
using zorvik::platform::DefaultsData;
using zorvik::platform::DefaultsDictionary;
using zorvik::platform::DefaultsValue;
using zorvik::platform::UserDefaults;
using Outcome = LegacyImport::Outcome;

// The direct edition's folder and store beside the store edition's.
class BrimvaleImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorvik-brimvale-import-XXXXXX";
        root = ::mkdtemp(pattern);
        support = root / "data";
        config = root / "config";
        source = support / std::string(AppSupportFolder::directName);
        destination = support / std::string(AppSupportFolder::brimvaleName);
        defaults.emplace(UserDefaults::open(config / "zorvik-brimvale" / "defaults.json").value());
    }
    void TearDown() override { fs::remove_all(root); }

    void writeDirect(const DefaultsDictionary& values) const {
        auto store = UserDefaults::open(config / "zorvik" / "defaults.json").value();
        for (const auto& [key, value] : values) ASSERT_TRUE(store.set(key, value));
    }
    BrimvaleImportReport run(const fs::path& from, const fs::path& to) {
        return BrimvaleImport::runOnce(from, BrimvaleImport::directDomain, to, *defaults, {},
                                       &LegacyImport::defaultCopyFile,
                                       [this](std::string_view name) -> std::optional<std::string> {
                                           if (name == "XDG_CONFIG_HOME") return config.string();
            if (name == "HOME") return root.string();
                                           return std::nullopt;
                                       });
    }

    fs::path root, support, config, source, destination;
    std::optional<UserDefaults> defaults;
};

TEST(BrimvaleLayout, OnlySiblingsOfDifferentNamesPair) {
    struct Case {
        const char* source;
        const char* destination;
        std::optional<std::string> problem;
    };
    const std::vector<Case> cases = {
        {"/home/u/.local/share/Zorvik", "/home/u/.local/share/Zorvik Brimvale", std::nullopt},
        {"/home/u/.local/share/Zorvik/", "/home/u/.local/share/./Zorvik Brimvale", std::nullopt},
        {"/home/u/.local/share/Zorvik", "/home/u/.local/share/zorvik", "sameFolder"},
        {"/home/u/.local/share/Zorvik", "/home/u/.local/share/Zorvik", "sameFolder"},
        {"/home/u/.local/share/Zorvik", "/home/v/.local/share/Zorvik Brimvale", "layout"},
        {"/home/u/.local/share/Zorvik", "/home/u/.local/share/x/Zorvik Brimvale", "layout"},
        {"/home/u/share/Zorvik", "/home/u/.local/share/Zorvik Brimvale", "layout"},
        {"/", "/", "layout"},
        {"/Zorvik", "/Zorvik Brimvale", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BrimvaleImport::layoutProblem(c.source, c.destination), c.problem)
            << c.source << " → " << c.destination;
    }
}

TEST_F(BrimvaleImportTest, NoDirectEditionIsRecordedOnce) {
    const auto report = run(source, destination);
    EXPECT_TRUE(report.ran);
    EXPECT_EQ(report.keymap, Outcome::sourceMissing());
    EXPECT_EQ(report.grammars, Outcome::sourceMissing());
    EXPECT_TRUE(report.copiedKeys.empty() && report.keptKeys.empty());
    EXPECT_FALSE(report.sourceDomainFound);
    EXPECT_FALSE(report.failureNotice());
    EXPECT_EQ(defaults->boolValue(BrimvaleImport::doneKey), true);
    EXPECT_EQ(defaults->dictionary(BrimvaleImport::reportKey),
              (DefaultsDictionary{{"keymap", "sourceMissing"}, {"grammars", "sourceMissing"},
                                  {"copied", DefaultsArray{}}, {"kept", DefaultsArray{}},
                                  {"skipped", 0}, {"sourceDomain", false}}));

    writeDirect({{"theme", "dark"}});
    EXPECT_EQ(run(source, destination), BrimvaleImportReport::notRun());
    EXPECT_FALSE(defaults->get("theme"));
}

TEST_F(BrimvaleImportTest, KeysAreCopiedOrKeptInListOrderAndTheRestStays) {
    fs::create_directories(source);
    std::ofstream(source / "keymap.json") << "direct";
    const DefaultsData profiles{4, 5};
    writeDirect({{"theme", "dark"},
                 {"connectionProfiles", profiles},
                 {"functionBarVisible", false},
                 {"serverPlaces", DefaultsArray{DefaultsValue("a")}},
                 {"tooltipDelay", 0.5},
                 {"terminalDrawerHeight", 300},
                 {"settingsPage", "terminal"},
                 {"onboardingShown", true},
                 {"unknownKey", 1}});
    ASSERT_TRUE(defaults->set("theme", "light"));

    const auto report = run(source, destination);
    EXPECT_EQ(report.keymap, Outcome::copied());
    EXPECT_EQ(report.copiedKeys,
              (std::vector<std::string>{"functionBarVisible", "tooltipDelay", "connectionProfiles", "serverPlaces"}));
    EXPECT_EQ(report.keptKeys, (std::vector<std::string>{"theme"}));
    EXPECT_TRUE(report.sourceDomainFound);
    EXPECT_EQ(defaults->string("theme"), "light");
    EXPECT_EQ(defaults->data("connectionProfiles"), profiles);
    EXPECT_EQ(defaults->doubleValue("tooltipDelay"), 0.5);
    EXPECT_EQ(defaults->boolValue("functionBarVisible"), false);
    for (const auto key : BrimvaleImport::notImportedSettingsKeys) EXPECT_FALSE(defaults->get(key)) << key;
    EXPECT_FALSE(defaults->get("unknownKey"));
    const fs::path copied = destination / "keymap.json";
    std::ifstream in(copied);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "direct");
}

TEST_F(BrimvaleImportTest, KeysComeEvenWhenTheFilesCannot) {
    fs::create_directories(source / "Grammatiken");
    writeDirect({{"theme", "dark"}});
    auto report = run(source, support / "elsewhere" / "Zorvik Brimvale");
    EXPECT_EQ(report.keymap, Outcome::failed("layout"));
    EXPECT_EQ(report.grammars, Outcome::failed("layout"));
    EXPECT_EQ(report.copiedKeys, (std::vector<std::string>{"theme"}));
    const auto notice = report.failureNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Die Übernahme aus der direkten Zorvik-Fassung ist nicht ganz gelungen.");
    EXPECT_EQ(notice->hint,
              "Nicht übernommen: Tastenbelegung und eigene Grammatiken. Zorvik versucht es nicht noch einmal. "
              "Kopieren Sie sie bei Bedarf von Hand; die Hilfe (Erste Schritte, Abschnitt Brimvale-Fassung) sagt, wie.");

    ASSERT_TRUE(defaults->remove(BrimvaleImport::doneKey));
    report = run(source, support / "zorvik");
    EXPECT_EQ(report.keymap, Outcome::failed("sameFolder"));
    EXPECT_EQ(report.keptKeys, (std::vector<std::string>{"theme"}));

    // Links into the direct edition's folder are refused as links into the former folder are.
    ASSERT_TRUE(defaults->remove(BrimvaleImport::doneKey));
    fs::create_symlink(source / "Grammatiken" / "x.json", source / "keymap.json");
    report = run(source, destination);
    EXPECT_EQ(report.keymap, Outcome::failed("legacyTarget"));
    EXPECT_EQ(report.grammars, Outcome::copied());
    EXPECT_EQ(defaults->dictionary(BrimvaleImport::reportKey)->at("grammars"), DefaultsValue("copied"));
}

TEST_F(BrimvaleImportTest, ADamagedDirectStoreCountsAsNoValues) {
    fs::create_directories(config / "zorvik");
    std::ofstream(config / "zorvik" / "defaults.json") << "not a store";
    const auto report = run(source, destination);
    EXPECT_TRUE(report.ran);
    EXPECT_FALSE(report.sourceDomainFound);
    EXPECT_TRUE(report.copiedKeys.empty());
    std::ifstream in(config / "zorvik" / "defaults.json");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "not a store");
}

}  // namespace ZORVIK_UNITY_ID
