#pragma once
// The process's local time zone, named once. With TZ unset, the C library looks at
// /etc/localtime again on every local-time conversion (one stat per call); a ZIP archive's
// reader converts each entry's date that way, so a large archive pays for it per entry. Naming
// the same file in TZ makes the library read it once and keep it; the zone stays the system's
// (Qt takes ":/etc/localtime" for the system zone as well). A TZ the user set is left alone.
// Called once, first thing in main before any thread starts, by the application and by the
// programs that measure its work.

#include <optional>
#include <string>

namespace zorvik::platform {

// True when TZ was unset and now names the system zone's file.
bool pinLocalTimeZone();

// The zone's name ("Europe/Berlin") when TZ names a zone file, as the pin does: the file's place
// below a zoneinfo folder, links followed (/etc/localtime is a link into it). ICU does not read a
// TZ that names a file: it falls back to a fixed offset, today's, which puts the local times of
// the other half of the year one hour off. None when TZ is unset or holds a zone's name or rule,
// which libraries read themselves, and when the file lies in no zoneinfo folder.
std::optional<std::string> timeZoneNameOfTZFile();

}  // namespace zorvik::platform
