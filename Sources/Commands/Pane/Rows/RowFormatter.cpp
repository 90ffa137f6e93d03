#include "Commands/Pane/Rows/RowFormatter.h"

#include "Commands/ByteSizeTexts.h"
#include "Commands/GermanFormat.h"
#include "Commands/Localization.h"
#include "Commands/Pane/FileKindDescriptions.h"
#include "FileKitCore/LocalZone.h"
#include "FileKitCore/Paths/FileItem.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace zorvik::commands {

using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FileTimestamp;

namespace {

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

struct RowFormatter::Formatters {
    std::optional<icu::number::LocalizedNumberFormatter> number;
    std::unique_ptr<icu::SimpleDateFormat> date;
    // Texts by the second they show: every pattern stops at the minute, so times within one
    // second read alike. A folder of copied or unpacked files has few distinct seconds.
    std::unordered_map<std::int64_t, std::string> dateBySecond;
    static constexpr std::size_t rememberedSeconds = 4096;
    std::uint64_t cellsWritten = 0;

    Formatters(const std::string& localeName, const std::string& timeZone) {
        const icu::Locale locale(localeName.c_str());
        number = icu::number::NumberFormatter::withLocale(locale)
                     .grouping(UNUM_GROUPING_ON_ALIGNED)
                     .precision(icu::number::Precision::integer());

        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString pattern;
        if (std::strcmp(locale.getLanguage(), "de") == 0) {
            pattern = icu::UnicodeString::fromUTF8("dd.MM.yy HH:mm");
        } else {
            std::unique_ptr<icu::DateTimePatternGenerator> generator(
                icu::DateTimePatternGenerator::createInstance(locale, status));
            if (U_SUCCESS(status)) pattern = generator->getBestPattern(icu::UnicodeString("yyMMddHHmm"), status);
            if (U_FAILURE(status) || pattern.isEmpty()) pattern = icu::UnicodeString("yy-MM-dd HH:mm");
        }
        status = U_ZERO_ERROR;
        date = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            date = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("yy-MM-dd HH:mm"), icu::Locale::getRoot(),
                                                           status);
        }
        date->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    }
};

RowFormatter::RowFormatter(const std::string& locale, const std::string& timeZone, SizeColumnStyle style,
                           std::shared_ptr<const ContentTypeService> types)
    : sizeStyle(style),
      formatters_(std::make_shared<Formatters>(locale, timeZone)),
      kindDescriptions_(std::make_shared<FileKindDescriptions>(std::move(types))),
      byteSizeTexts_(std::make_shared<ByteSizeTexts>(locale)) {}

RowFormatter RowFormatter::system(SizeColumnStyle style) {
    // The texts around the numbers are German, so the numbers and dates are too.
    const std::string locale = GermanFormat::locale;
    const std::string timeZone = filekitcore::localTimeZoneID();
    // Formatters for the same locale and zone are made once: both panes share them and the texts
    // they have already written.
    struct Made {
        std::mutex mutex;
        std::string locale, timeZone;
        std::optional<RowFormatter> formatter;
    };
    static auto* made = new Made;  // lives until the process ends
    std::lock_guard lock(made->mutex);
    if (!made->formatter || made->locale != locale || made->timeZone != timeZone) {
        made->formatter.emplace(locale, timeZone, style);
        made->locale = locale;
        made->timeZone = timeZone;
    }
    RowFormatter copy = *made->formatter;
    copy.sizeStyle = style;
    return copy;
}

std::string RowFormatter::bytes(std::int64_t value) const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = formatters_->number->formatInt(value, status).toString(status);
    if (U_FAILURE(status) || text.isEmpty()) return std::to_string(value);
    return utf8(text);
}

RowFormatter::Cells RowFormatter::cells(const FileItem& item, std::optional<std::int64_t> folderSize) const {
    ++formatters_->cellsWritten;
    Cells cells;
    const auto& kind = kindDescriptions().entry(item);
    cells.kind = kind.text;
    cells.symbol = kind.symbol;
    cells.size = listSize(item, folderSize);
    cells.date = date(item);
    // A link to a file shows the symbol of that file, as far as its name tells; the execute bits
    // of a link are its own, not its target's.
    if (item.kind == FileKind::symlink && item.linkTarget == filekitcore::LinkTarget::file) {
        filekitcore::FileItem target = item;
        target.kind = FileKind::file;
        target.mode = static_cast<std::uint16_t>(item.mode & ~0111);
        cells.symbol = kindDescriptions().entry(target).symbol;
    }
    return cells;
}

std::uint64_t RowFormatter::cellsWritten() const { return formatters_->cellsWritten; }

std::string RowFormatter::count(std::int64_t value) const { return bytes(value); }

std::string RowFormatter::byteSize(std::int64_t value) const { return byteSizeTexts_->text(value); }

std::string RowFormatter::listSize(const FileItem& item, std::optional<std::int64_t> folderSize) const {
    std::int64_t number = item.logicalSize;
    if (item.kind == FileKind::directory) {
        if (!folderSize) return std::string(sizePlaceholder);
        number = *folderSize;
    }
    return sizeStyle == SizeColumnStyle::bytes ? bytes(number) : byteSize(number);
}

std::string RowFormatter::size(const FileItem& item, std::optional<std::int64_t> folderSize) const {
    if (item.kind == FileKind::directory && !folderSize) return std::string(folderWithoutSize);
    const std::int64_t number = item.kind == FileKind::directory ? *folderSize : item.logicalSize;
    return localized(LocalizationValue("%@ Byte", {bytes(number)}));
}

std::string RowFormatter::dateFromMilliseconds(double milliseconds) const {
    icu::UnicodeString text;
    formatters_->date->format(milliseconds, text);
    return utf8(text);
}

std::string RowFormatter::date(const FileTimestamp& time) const {
    auto& known = formatters_->dateBySecond;
    if (auto found = known.find(time.seconds); found != known.end()) return found->second;
    // The second itself, not the instant: the text is the same for the whole second.
    std::string text = dateFromMilliseconds(static_cast<double>(time.seconds) * 1000.0);
    if (known.size() >= Formatters::rememberedSeconds) known.clear();
    known.emplace(time.seconds, text);
    return text;
}

std::string RowFormatter::date(const FileItem& item) const { return date(item.modified); }

std::string RowFormatter::date(std::chrono::system_clock::time_point time) const {
    const auto ms = std::chrono::duration<double, std::milli>(time.time_since_epoch()).count();
    return dateFromMilliseconds(ms);
}

std::string RowFormatter::kind(const FileItem& item) const { return kindDescriptions_->entry(item).text; }

FileSymbol RowFormatter::symbol(const FileItem& item) const { return kindDescriptions_->entry(item).symbol; }

}  // namespace zorvik::commands
