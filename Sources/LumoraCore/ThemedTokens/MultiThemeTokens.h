#pragma once
// One text tokenized for several themes: checking that the themes' token lines describe the same
// text, cutting every theme's tokens at the union of all token boundaries, and merging them into
// tokens that carry one style per theme variant. Theme 0 is the reference for text, offsets and
// explanations.

#include "LumoraCore/ThemedTokens/ThemedToken.h"
#include "LumoraCore/TextMate/Model/JSONKeyOrder.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvik::lumoracore {

struct MultiThemeTokenizationError final : filekitcore::ErrorOf<MultiThemeTokenizationError> {
    enum class Kind {
        duplicateVariantName,
        lineCountMismatch,
        lineContentMismatch,
        lineStartOffsetMismatch,
        discontinuousTokenOffset,
        incompatibleEmptyTokens,
        tokenStreamEndedEarly,
        noThemes,
    };

    Kind kind = Kind::noThemes;
    std::string name{};  // duplicateVariantName
    std::int64_t theme = 0;
    std::int64_t line = 0;
    std::int64_t token = 0;
    std::int64_t expected = 0;
    std::int64_t actual = 0;

    static MultiThemeTokenizationError duplicateVariantName(std::string name);
    static MultiThemeTokenizationError lineCountMismatch(std::int64_t theme, std::int64_t expected, std::int64_t actual);
    static MultiThemeTokenizationError lineContentMismatch(std::int64_t theme, std::int64_t line);
    static MultiThemeTokenizationError lineStartOffsetMismatch(std::int64_t theme, std::int64_t line,
                                                               std::int64_t expected, std::int64_t actual);
    static MultiThemeTokenizationError discontinuousTokenOffset(std::int64_t theme, std::int64_t line,
                                                                std::int64_t token, std::int64_t expected,
                                                                std::int64_t actual);
    static MultiThemeTokenizationError incompatibleEmptyTokens(std::int64_t theme, std::int64_t line);
    static MultiThemeTokenizationError tokenStreamEndedEarly(std::int64_t theme, std::int64_t line);
    static MultiThemeTokenizationError noThemes();

    std::string describe() const override;
    bool operator==(const MultiThemeTokenizationError&) const = default;
};

// One theme's lines, filed under the variant name its styles take.
struct NamedThemeTokenization {
    std::string name{};
    ThemedTokenLines tokens{};

    std::string encode() const;
    static ThemedTokenDecoded<NamedThemeTokenization> decode(std::string_view json);
    bool operator==(const NamedThemeTokenization&) const = default;
};

using TokenVariants = std::map<std::string, TokenStyles>;

// A token with one style per theme variant. The variant names are the keys of the variants, in
// display order; every change of the variants orders them anew, names that stay keeping their
// order and new names following in UTF-16 order.
class ThemedTokenWithVariants {
public:
    std::string content{};
    std::int64_t offset = 0;
    std::optional<StandardTokenType> type{};
    std::optional<std::vector<ThemedTokenExplanation>> explanation{};

    ThemedTokenWithVariants() = default;
    ThemedTokenWithVariants(std::string content, std::int64_t offset, std::optional<StandardTokenType> type,
                            std::optional<std::vector<ThemedTokenExplanation>> explanation, TokenVariants variants,
                            const std::optional<std::vector<std::string>>& variantNames = std::nullopt);
    ThemedTokenWithVariants(const TokenBase& base, TokenVariants variants);

    const TokenVariants& variants() const { return variants_; }
    const std::vector<std::string>& variantNames() const { return variantNames_; }
    void setVariants(TokenVariants variants);
    // Changes the variants in place, then orders the names anew.
    template <class F>
    void modifyVariants(F&& change) {
        std::forward<F>(change)(variants_);
        variantNames_ = orderedKeys(variants_, variantNames_);
    }

    TokenBase base() const { return TokenBase{content, offset, type, explanation}; }
    std::vector<std::pair<std::string, TokenStyles>> orderedVariants() const;

    std::string encode() const;
    static ThemedTokenDecoded<ThemedTokenWithVariants> decode(std::string_view json);
    // The variant names take no part.
    bool operator==(const ThemedTokenWithVariants& o) const {
        return content == o.content && offset == o.offset && type == o.type && explanation == o.explanation &&
               variants_ == o.variants_;
    }

private:
    TokenVariants variants_;
    std::vector<std::string> variantNames_{};
};

using ThemedTokenWithVariantsLines = std::vector<std::vector<ThemedTokenWithVariants>>;

// The length of a line in UTF-16 code units when its tokens follow each other without a gap.
std::expected<std::int64_t, MultiThemeTokenizationError> validateOffsets(const ThemedTokenLine& line,
                                                                         std::int64_t themeIndex,
                                                                         std::int64_t lineIndex);
std::expected<void, MultiThemeTokenizationError> validateThemeTokenizations(const std::vector<ThemedTokenLines>& themes);

// Every theme cut so that all have, on every line, the same tokens (contents and offsets).
std::expected<std::vector<ThemedTokenLines>, MultiThemeTokenizationError> alignThemesTokenization(
    const std::vector<ThemedTokenLines>& themes);

std::expected<ThemedTokenWithVariantsLines, MultiThemeTokenizationError> mergeThemesTokenization(
    const std::vector<NamedThemeTokenization>& themes, bool includeExplanation);

}  // namespace zorvik::lumoracore
