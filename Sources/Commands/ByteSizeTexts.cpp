#include "Commands/ByteSizeTexts.h"

#include <unicode/formattedvalue.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/rbnf.h>
#include <unicode/unistr.h>

#include <array>
#include <cmath>
#include <optional>

namespace zorvik::commands {

namespace {

using icu::number::LocalizedNumberFormatter;
using icu::number::NumberFormatter;
using icu::number::Precision;

// Unit, and the fraction digits shown with it.
struct UnitStep {
    icu::MeasureUnit unit;
    int fractionDigits;
};

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

struct ByteSizeTexts::Style {
    std::array<UnitStep, 6> steps{{
        {icu::MeasureUnit::getByte(), 0},
        {icu::MeasureUnit::getKilobyte(), 0},
        {icu::MeasureUnit::getMegabyte(), 1},
        {icu::MeasureUnit::getGigabyte(), 2},
        {icu::MeasureUnit::getTerabyte(), 2},
        {icu::MeasureUnit::getPetabyte(), 2},
    }};
    std::array<std::optional<LocalizedNumberFormatter>, 6> formatters;
    std::string zero;

    explicit Style(const std::string& localeName) {
        const icu::Locale locale(localeName.c_str());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            formatters[i] = NumberFormatter::withLocale(locale)
                                .unit(steps[i].unit)
                                .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                                .grouping(UNUM_GROUPING_ON_ALIGNED)
                                .precision(Precision::maxFraction(steps[i].fractionDigits))
                                .roundingMode(UNUM_ROUND_HALFUP);
        }
        zero = zeroText(locale);
    }

    // "0 Byte" with the number spelled out and capitalised: "Null Byte".
    std::string zeroText(const icu::Locale& locale) const {
        UErrorCode status = U_ZERO_ERROR;
        const auto formatted = formatters[0]->formatInt(0, status);
        icu::UnicodeString text = formatted.toString(status);
        if (U_FAILURE(status)) return "0";
        icu::RuleBasedNumberFormat spellout(icu::URBNF_SPELLOUT, locale, status);
        icu::UnicodeString word;
        if (U_FAILURE(status)) return utf8(text);
        spellout.format(static_cast<int32_t>(0), word);
        if (word.isEmpty()) return utf8(text);
        word.toTitle(nullptr, locale);
        icu::ConstrainedFieldPosition position;
        position.constrainField(UFIELD_CATEGORY_NUMBER, UNUM_INTEGER_FIELD);
        status = U_ZERO_ERROR;
        if (formatted.nextPosition(position, status) && U_SUCCESS(status)) {
            text.replace(position.getStart(), position.getLimit() - position.getStart(), word);
        }
        return utf8(text);
    }

    std::string format(std::int64_t bytes) const {
        if (bytes == 0) return zero;
        const double magnitude = std::fabs(static_cast<double>(bytes));
        std::size_t step = 0;
        double scaled = magnitude;
        while (step + 1 < steps.size() && scaled >= 1000.0) {
            scaled /= 1000.0;
            ++step;
        }
        // A value that rounds up to 1000 of its unit is written in the next unit.
        const double factor = std::pow(10.0, steps[step].fractionDigits);
        if (step + 1 < steps.size() && std::round(scaled * factor) / factor >= 1000.0) {
            scaled /= 1000.0;
            ++step;
        }
        UErrorCode status = U_ZERO_ERROR;
        const double value = bytes < 0 ? -scaled : scaled;
        icu::UnicodeString text = step == 0 ? formatters[0]->formatInt(bytes, status).toString(status)
                                            : formatters[step]->formatDouble(value, status).toString(status);
        if (U_FAILURE(status)) return std::to_string(bytes);
        return utf8(text);
    }
};

ByteSizeTexts::ByteSizeTexts(const std::string& locale) : style_(std::make_unique<Style>(locale)) {}

ByteSizeTexts::~ByteSizeTexts() = default;

std::string ByteSizeTexts::format(std::int64_t bytes) const { return style_->format(bytes); }

std::string ByteSizeTexts::text(std::int64_t bytes) {
    if (auto found = memo_.find(bytes); found != memo_.end()) return found->second;
    if (memo_.size() >= memoLimit) memo_.clear();  // keeps the buckets
    std::string text = style_->format(bytes);
    memo_.emplace(bytes, text);
    return text;
}

}  // namespace zorvik::commands
