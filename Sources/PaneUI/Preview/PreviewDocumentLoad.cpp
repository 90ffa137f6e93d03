#include "PaneUI/Preview/PreviewDocumentLoad.h"

#include "PaneUI/Preview/PDFLockCheck.h"
#include "PaneUI/Preview/PreviewPDFDocument.h"
#include "Preview/PreviewLimits.h"

#include <QCoreApplication>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zorvik::paneui {

namespace {

// The whole regular file, when it is no larger than `limit`; none otherwise.
std::optional<std::vector<std::uint8_t>> readWhole(const std::string& path, std::int64_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::vector<std::uint8_t>> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= limit) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(st.st_size));
        std::size_t filled = 0;
        bool failed = false;
        while (filled < data.size()) {
            const ssize_t n = ::read(fd, data.data() + filled, data.size() - filled);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed = true;
            if (n <= 0) break;
            filled += static_cast<std::size_t>(n);
        }
        data.resize(filled);
        if (!failed) bytes = std::move(data);
    }
    ::close(fd);
    return bytes;
}

}  // namespace

PreviewDocumentLoad::PreviewDocumentLoad() = default;
PreviewDocumentLoad::~PreviewDocumentLoad() = default;
PreviewDocumentLoad::PreviewDocumentLoad(PreviewDocumentLoad&&) noexcept = default;
PreviewDocumentLoad& PreviewDocumentLoad::operator=(PreviewDocumentLoad&&) noexcept = default;

PreviewDocumentLoad PreviewDocumentLoad::prepare(const std::string& path, std::optional<preview::PDFLoad> pdf,
                                                 bool openLockedDocument) {
    PreviewDocumentLoad result;
    const bool decides = !pdf || pdf->isTooLarge();
    result.pdf = std::move(pdf);
    if (!decides) return result;
    result.locked = PDFLockCheck::isLocked(path);
    if (!result.locked || !openLockedDocument) return result;
    auto bytes = readWhole(path, preview::PreviewLimits::maxPDFBytes);
    if (!bytes) return result;
    auto document = std::make_unique<PreviewPDFDocument>(std::move(*bytes));
    if (document->status() != PreviewPDFDocument::Status::locked) return result;
    if (auto* app = QCoreApplication::instance()) document->moveToThread(app->thread());
    result.lockedDocument = std::move(document);
    return result;
}

}  // namespace zorvik::paneui
