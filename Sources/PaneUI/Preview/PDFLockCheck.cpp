#include "PaneUI/Preview/PDFLockCheck.h"

#include "Commands/PreviewContentTypes.h"

#include <QFile>
#include <QPdfDocument>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace zorvik::paneui::PDFLockCheck {

namespace {

constexpr std::size_t headerWindow = 1024;

// A descriptor of the regular file at `path`, or -1. Opened without blocking, so that a FIFO or a
// device under a PDF's name cannot hang the caller.
int openRegularFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool headerWithin(int fd) {
    char buffer[headerWindow];
    std::size_t filled = 0;
    while (filled < headerWindow) {
        const ssize_t n = ::read(fd, buffer + filled, headerWindow - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return std::string_view(buffer, filled).find("%PDF-") != std::string_view::npos;
}

bool namedAsPDF(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    const auto& types = commands::PreviewContentTypes::system();
    const auto type = types.typeOfExtension(name.substr(dot + 1));
    return type && types.conforms(*type, preview::ContentTypes::Named::pdf);
}

}  // namespace

bool hasPDFHeader(const std::string& path) {
    const int fd = openRegularFile(path);
    if (fd < 0) return false;
    const bool found = headerWithin(fd);
    ::close(fd);
    return found;
}

bool isLocked(const std::string& path) {
    if (!namedAsPDF(path) && !hasPDFHeader(path)) return false;
    const int fd = openRegularFile(path);
    if (fd < 0) return false;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // pdfium tries the empty user password by itself: a document with an owner password only opens.
    QPdfDocument document;
    document.load(&file);
    const bool locked = document.error() == QPdfDocument::Error::IncorrectPassword;
    document.close();
    return locked;
}

}  // namespace zorvik::paneui::PDFLockCheck
