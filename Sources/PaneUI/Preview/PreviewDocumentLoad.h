#pragma once
// What the preview's document route needs from the disk before the view decides between the PDF
// view, the password card, the player and the document view: the PDF load, whether the file is a
// PDF that needs its password, and such a document already opened. prepare() reads the file on a
// worker, so that the view, on the main thread, decides without touching the disk.

#include "Preview/PDFLoader.h"

#include <memory>
#include <optional>
#include <string>

namespace zorvik::paneui {

class PreviewPDFDocument;

struct PreviewDocumentLoad {
    // The PDF loader's answer, for files whose type is PDF; none otherwise or when it failed.
    std::optional<preview::PDFLoad> pdf;
    // The file is a PDF (by its name, else by the "%PDF-" header) that needs its user password.
    bool locked = false;
    // That document, opened and locked, handed to the main thread; none when it is not wanted, is
    // above the PDF limit or would not open.
    std::unique_ptr<PreviewPDFDocument> lockedDocument;

    PreviewDocumentLoad();
    ~PreviewDocumentLoad();
    PreviewDocumentLoad(PreviewDocumentLoad&&) noexcept;
    PreviewDocumentLoad& operator=(PreviewDocumentLoad&&) noexcept;

    // Blocking; on a worker. The lock test runs when there is no loaded PDF to decide instead (no
    // load, or one too large); `openLockedDocument` false skips opening the locked document (the
    // view already holds its card, PreviewView::holdsFallbackCard).
    static PreviewDocumentLoad prepare(const std::string& path, std::optional<preview::PDFLoad> pdf,
                                       bool openLockedDocument);
};

}  // namespace zorvik::paneui
