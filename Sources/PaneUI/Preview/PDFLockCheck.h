#pragma once
// Two questions about a local file, for the preview and the Quick Look pair view: whether it looks
// like a PDF at all, and whether it is a PDF that cannot be read without its password. Both open
// the file, so both run on a worker, never on the main thread. Neither fails: whatever cannot be
// opened, read or parsed answers no.

#include <string>

namespace zorvik::paneui::PDFLockCheck {

// "%PDF-" lies wholly within the first 1024 bytes of the regular file at `path`.
bool hasPDFHeader(const std::string& path);
// The regular file at `path` is a PDF whose user password is needed to read it. A file whose name
// does not say PDF must pass the header test first; a PDF protected only by an owner password is
// not locked.
bool isLocked(const std::string& path);

}  // namespace zorvik::paneui::PDFLockCheck
