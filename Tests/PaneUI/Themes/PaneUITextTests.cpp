#include "PaneUI/Themes/PaneUIText.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

class Catalogue final : public commands::StringCatalogue {
public:
    explicit Catalogue(std::vector<std::string> languages) : languages_(std::move(languages)) {}
    std::optional<std::string> lookup(std::string_view key, std::string_view locale) const override {
        if (locale == "en" && key == "Neuer Tab") return std::string("New Tab");
        if (locale == "de" && key == "Neuer Tab") return std::string("Neuer Tab");
        return std::nullopt;
    }
    std::vector<std::string> preferredLocalizations() const override { return languages_; }
    std::string currentLocale() const override { return "en"; }

private:
    std::vector<std::string> languages_;
};

// Each test runs in a process of its own, so the catalogue language is fixed anew by each.
TEST(PaneUIText, GermanCatalogueStaysGermanWhenTheUserPrefersEnglish) {
    commands::installStringCatalogue(std::make_shared<Catalogue>(std::vector<std::string>{"de"}));
    EXPECT_EQ(paneUIText("Neuer Tab").locale, "de");
    EXPECT_EQ(paneUIString("Neuer Tab"), QString("Neuer Tab"));
    commands::installStringCatalogue(nullptr);
}

TEST(PaneUIText, CatalogueWithoutLocalisationsIsGerman) {
    commands::installStringCatalogue(std::make_shared<Catalogue>(std::vector<std::string>{}));
    EXPECT_EQ(paneUIText("Weitere Tabs").locale, "de");
    EXPECT_EQ(paneUIString({"%lld Tabs", {"3"}}), QString("3 Tabs"));
    commands::installStringCatalogue(nullptr);
}

}  // namespace
}  // namespace zorvik::paneui
