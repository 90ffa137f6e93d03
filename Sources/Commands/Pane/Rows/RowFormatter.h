#pragma once
// The one place where sizes, counts and dates become text, and where a tab's state
// becomes display rows.

#include "Commands/CommandEffect.h"
#include "Commands/FileSymbol.h"
#include "Commands/Pane/Rows/SizeColumnStyle.h"
#include "Commands/Pane/SharedText.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::filekitcore {
struct FileItem;
struct FileTimestamp;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {

class ByteSizeTexts;
class ContentTypeService;
class FileKindDescriptions;
struct PaneState;
struct RowSnapshot;

// A value: copies share the platform formatters and the two memo objects. Main thread; system()
// may be asked on any thread (the start makes the shared formatters on a warm-up thread).
class RowFormatter {
public:
    static constexpr std::string_view sizePlaceholder = "--";
    static constexpr std::string_view folderWithoutSize = "<DIR>";

    // `locale`: an ICU locale name ("de_DE"); `timeZone`: a zone id ("Europe/Berlin").
    // German locales write dates as "dd.MM.yy HH:mm"; others get the locale's own order
    // of two-digit year, month, day, 24-hour hour and minute.
    RowFormatter(const std::string& locale, const std::string& timeZone, SizeColumnStyle sizeStyle,
                 std::shared_ptr<const ContentTypeService> types = nullptr);
    // German rules (GermanFormat::locale) in the process's time zone.
    static RowFormatter system(SizeColumnStyle sizeStyle = SizeColumnStyle::units);

    SizeColumnStyle sizeStyle;

    // Rows of a state for its visible entries (filtered and sorted), the parent row first
    // where the state has one. Each row's size, date and kind are written when first read, by a
    // copy of this formatter as it is now.
    std::vector<RowSnapshot> rows(const PaneState& state, const std::vector<filekitcore::FileItem>& visible,
                                  const std::optional<CommandEffect::Tint>& tint) const;
    // The rows of a state with its visible entries and no tint.
    std::vector<RowSnapshot> rows(const PaneState& state) const;

    // What a row shows of an entry beside its name.
    struct Cells {
        std::string size;
        std::string date;
        SharedText kind;
        FileSymbol symbol = FileSymbol::document;
    };
    Cells cells(const filekitcore::FileItem& item, std::optional<std::int64_t> folderSize) const;
    // How many times `cells` ran, over every copy sharing these formatters (a diagnostic).
    std::uint64_t cellsWritten() const;
    // Whether both write the same texts for the same entry.
    bool writesAs(const RowFormatter& other) const {
        return sizeStyle == other.sizeStyle && formatters_ == other.formatters_ &&
               kindDescriptions_ == other.kindDescriptions_ && byteSizeTexts_ == other.byteSizeTexts_;
    }

    // The size column text: the logical size of a non-folder, the computed size of a
    // folder, "--" for a folder whose size is not computed.
    std::string listSize(const filekitcore::FileItem& item, std::optional<std::int64_t> folderSize) const;
    // The same number as an exact grouped byte count with its unit ("1.234 Byte");
    // "<DIR>" for a folder without size.
    std::string size(const filekitcore::FileItem& item, std::optional<std::int64_t> folderSize) const;
    std::string date(const filekitcore::FileItem& item) const;
    std::string date(const filekitcore::FileTimestamp& time) const;
    std::string date(std::chrono::system_clock::time_point time) const;
    std::string bytes(std::int64_t value) const;
    std::string count(std::int64_t value) const;
    std::string byteSize(std::int64_t value) const;
    std::string kind(const filekitcore::FileItem& item) const;
    FileSymbol symbol(const filekitcore::FileItem& item) const;

    FileKindDescriptions& kindDescriptions() const { return *kindDescriptions_; }
    ByteSizeTexts& byteSizeTexts() const { return *byteSizeTexts_; }

private:
    struct Formatters;
    std::string dateFromMilliseconds(double milliseconds) const;

    std::shared_ptr<Formatters> formatters_;
    std::shared_ptr<FileKindDescriptions> kindDescriptions_;
    std::shared_ptr<ByteSizeTexts> byteSizeTexts_;
};

}  // namespace zorvik::commands
