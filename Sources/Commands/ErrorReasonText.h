#pragma once
// Short German reasons for POSIX error numbers, and the detail lines of an error sheet.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::filekitcore {
class FSPath;
}

namespace zorvik::commands {

class ErrorReasonText {
public:
    struct PlainText {
        std::string sentence;  // the German reason
        std::string name;      // the symbolic errno name, not translated
        bool operator==(const PlainText&) const = default;
    };

    // For the errors with a sentence of their own; nothing for any other number.
    static std::optional<PlainText> plainText(std::int32_t errnoValue);
    // The sentence, in plain German; for a number without a sentence of its own the system's
    // text with the number. `title` is no longer looked at.
    static std::string reason(std::int32_t errnoValue, std::string_view title);
    // The reason line for a failed save in the editor.
    static std::string saveReason(std::int32_t errnoValue);
    // The hint for an undo whose restore from the trash was refused.
    static std::optional<std::string> trashRestoreHint(std::optional<std::int32_t> errnoValue);
    // The lines under an error sheet's title: the path, the reason, the hint; each only
    // when present.
    static std::vector<std::string> detailLines(std::string_view title, std::optional<std::int32_t> errnoValue,
                                                const std::optional<filekitcore::FSPath>& path,
                                                const std::optional<std::string>& hint);
};

}  // namespace zorvik::commands
