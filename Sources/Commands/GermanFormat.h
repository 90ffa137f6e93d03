#pragma once
// The one way sizes, counts and dates are written for the user, with German rules whatever the
// process's locale: "Null Byte", "1 Byte", "32 Byte", "3,22 GB"; "1.234"; "1 Objekt", "2 Objekte";
// "24.12.26 18:30". The texts around them are German, so their numbers are too. Thread-safe.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik::commands::GermanFormat {

// The ICU locale of every number and date the user reads.
inline constexpr const char* locale = "de_DE";

// Decimal units (multiples of 1000), decimal comma, zero spelled out: "Null Byte", "1,5 MB".
std::string byteSize(std::int64_t bytes);
// The number with German grouping: "1.234.567".
std::string number(std::int64_t value);
// "1 Objekt", "2 Objekte", "1.234 Objekte".
std::string objects(std::int64_t count);
// "dd.MM.yy HH:mm" in the given time zone (an ICU zone id); the system's zone when empty.
std::string dateTime(std::chrono::system_clock::time_point time, std::string_view timeZone = {});

}  // namespace zorvik::commands::GermanFormat
