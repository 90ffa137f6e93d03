#pragma once
// Watches what this program's operator delete hands back: while a scan runs, every freed block
// is searched for the scanned bytes, so a test sees a copy of a secret that was released without
// being wiped. Blocks that GLib or a SecretBytes free go through free() and are not seen.

#include <cstddef>
#include <string_view>

namespace zorvik::netshares::test {

// Starts a scan for `bytes` (at most 64) on every thread; a scan already running is replaced.
void startFreedMemoryScan(std::string_view bytes);
// Ends the scan: how many freed blocks held the bytes meanwhile.
std::size_t stopFreedMemoryScan();

}  // namespace zorvik::netshares::test
