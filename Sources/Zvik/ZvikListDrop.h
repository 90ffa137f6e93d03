#pragma once
// Writing a list into the application's private lists folder under a random name, and the URL that
// asks the application to show it.
//
// File format: "v1 complete" or "v1 truncated", NUL, then every path followed by a NUL.

#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>

namespace zorvik::zvik {

struct ZvikList;

struct ZvikListDrop {
    struct Failure {
        enum class Kind {
            folderNotPrivate,  // text: the folder; missing, not a real folder, foreign or not exactly 0700
            writeFailed,       // text: the system's reason
        };
        Kind kind = Kind::writeFailed;
        std::string text;
        bool operator==(const Failure&) const = default;
    };

    // Writes the list under a temporary name (exclusive, no links followed, 0600), flushes it and
    // publishes it by rename; the list id. A failure leaves no temporary file.
    static std::expected<std::string, Failure> write(const ZvikList& list, std::string folder, uid_t owner);
    // Makes the folder (and its missing ancestors) and checks it without following a link; an existing
    // folder with other bits is refused, never repaired.
    static std::expected<void, Failure> prepare(const std::string& folder, uid_t owner);
    // 32 lowercase hexadecimal digits from 16 random bytes.
    static std::string randomName();
    static std::string encode(const ZvikList& list);
    // "zorvik://list?id=<id>&side=active" or "...&side=other".
    static std::string url(std::string_view id, bool otherSide);
};

}  // namespace zorvik::zvik
