#pragma once
// The local time zone as ICU names it. The application pins TZ to the system zone's file
// (`platform::pinLocalTimeZone`); ICU does not read a TZ that names a file and falls back to a
// fixed offset, today's, which puts the local times of the other half of the year one hour off.
// Every formatter of local dates takes its zone from here instead of ICU's default.

#include <string>

namespace zorvik::filekitcore {

// The zone named by the file TZ names, when ICU knows it ("Europe/Berlin"); else ICU's default
// zone's id (TZ unset, a zone's name or a rule in TZ).
std::string localTimeZoneID();

}  // namespace zorvik::filekitcore
