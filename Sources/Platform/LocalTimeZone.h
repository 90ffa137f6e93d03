#pragma once
// The process's local time zone, named once. With TZ unset, the C library looks at
// /etc/localtime again on every local-time conversion (one stat per call); a ZIP archive's
// reader converts each entry's date that way, so a large archive pays for it per entry. Naming
// the same file in TZ makes the library read it once and keep it; the zone stays the system's
// (Qt takes ":/etc/localtime" for the system zone as well). A TZ the user set is left alone.
// Called once, first thing in main before any thread starts, by the application and by the
// programs that measure its work.

namespace zorvik::platform {

// True when TZ was unset and now names the system zone's file.
bool pinLocalTimeZone();

}  // namespace zorvik::platform
