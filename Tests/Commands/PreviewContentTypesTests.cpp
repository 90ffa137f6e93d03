#include "Commands/PreviewContentTypes.h"
#include "Preview/PreviewPlanner.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using zorvik::commands::PreviewContentTypes;
using zorvik::preview::PreviewPlanner;
using Named = zorvik::preview::ContentTypes::Named;

bool inList(const std::string& type, const std::vector<std::string>& list, const PreviewContentTypes& types) {
    for (const auto& entry : list)
        if (types.conforms(type, entry)) return true;
    return false;
}

TEST(PreviewContentTypes, NamedTypesOverTheInstalledDatabase) {
    const PreviewContentTypes types;
    enum class List { text, quickLook, none };
    struct Case {
        const char* extension;
        List list;
        std::optional<Named> conformsTo;
    };
    const std::vector<Case> cases = {
        {"txt", List::text, Named::plainText},
        {"csv", List::text, Named::commaSeparatedText},
        {"tsv", List::text, Named::tabSeparatedText},
        {"c", List::text, Named::sourceCode},
        {"py", List::text, Named::sourceCode},
        {"sh", List::text, Named::shellScript},
        {"json", List::text, Named::json},
        {"yaml", List::text, Named::yaml},
        {"log", List::text, Named::log},
        {"md", List::text, std::nullopt},
        {"html", List::quickLook, Named::html},
        {"xhtml", List::text, Named::xml},
        {"rtf", List::quickLook, Named::rtf},
        {"svg", List::text, Named::image},  // as XML; the planner keeps images off the text road
        {"pdf", List::quickLook, Named::pdf},
        {"epub", List::quickLook, Named::epub},
        {"docx", List::quickLook, std::nullopt},
        {"doc", List::quickLook, std::nullopt},
        {"xls", List::quickLook, Named::spreadsheet},
        {"zzqqunknown", List::none, std::nullopt},
    };
    const auto text = PreviewPlanner::textTypes(types);
    const auto quickLook = PreviewPlanner::quickLookTypes(types);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        auto type = types.typeOfExtension(c.extension);
        ASSERT_TRUE(type.has_value());
        EXPECT_EQ(inList(*type, text, types), c.list == List::text);
        if (c.list != List::text) {
            EXPECT_EQ(inList(*type, quickLook, types), c.list == List::quickLook);
        }
        if (c.conformsTo) {
            EXPECT_TRUE(types.conforms(*type, *c.conformsTo));
        }
    }
    // HTML and RTF derive from plain text in the database but are no plain text here.
    EXPECT_FALSE(types.conforms(*types.typeOfExtension("html"), Named::plainText));
    EXPECT_FALSE(types.conforms(*types.typeOfExtension("rtf"), Named::plainText));
    EXPECT_TRUE(inList(*types.typeOfExtension("svg"), quickLook, types));
    EXPECT_TRUE(PreviewPlanner::isTextual(*types.typeOfExtension("svg"), types));
    EXPECT_TRUE(PreviewPlanner::isDelimited(*types.typeOfExtension("tsv"), types));
    // No property list type; the Office family and markdown are known, an invented identifier is not.
    EXPECT_EQ(types.named(Named::propertyList), std::nullopt);
    EXPECT_TRUE(types.type("net.daringfireball.markdown").has_value());
    EXPECT_TRUE(types.type("org.openxmlformats.openxml").has_value());
    EXPECT_TRUE(types.type("com.microsoft.word.doc").has_value());
    EXPECT_EQ(types.type("org.example.nothing"), std::nullopt);
    // A known type has its description; the type made up for an unknown extension has none.
    EXPECT_TRUE(types.description(*types.typeOfExtension("csv")).has_value());
    EXPECT_EQ(types.description(*types.typeOfExtension("zzqqunknown")), std::nullopt);
}

}  // namespace ZORVIK_UNITY_ID
