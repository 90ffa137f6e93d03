#include "Commands/KeymapFileReader.h"

#include "Commands/KeymapFile.h"
#include "Platform/Log.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik::commands {

namespace {

const platform::Log& log() {
    static const platform::Log instance("quintaris.zorvik.commands", "keymap");
    return instance;
}

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

KeymapFileReport KeymapFileReader::evaluate(std::string_view bytes, const Keymap& base) {
    KeymapFileReport report;
    report.keymap = base;
    report.fileExists = true;
    report.duplicateKeys = KeymapFile::duplicateBindingKeys(bytes);
    auto file = KeymapFile::decode(bytes);
    if (!file) {
        log().notice("key map file not decodable: {}", platform::Private(file.error().describe()));
        report.problem = file.error();
        return report;
    }
    report.ambiguousChords = file->ambiguousChords();
    auto loaded = Keymap::load(*file, base);
    if (!loaded) {
        log().notice("key map file rejected: {}", platform::Private(loaded.error().describe()));
        report.problem = loaded.error();
        return report;
    }
    report.keymap = std::move(loaded->keymap);
    report.unknownLines = std::move(loaded->unknownLines);
    if (!report.unknownLines.empty())
        log().notice("key map file names {} unknown commands", platform::Public(report.unknownLines.size()));
    return report;
}

KeymapFileReport KeymapFileReader::read(const std::string& path, const Keymap& base) {
    auto failed = [&](int code) {
        log().notice("key map file unreadable: errno {}", platform::Public(code));
        KeymapFileReport report;
        report.keymap = base;
        report.fileExists = true;
        report.problem = KeymapReadError{code};
        return report;
    };

    // Non-blocking, so that a FIFO put in the file's place cannot hang the reader.
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        if (errno == ENOENT) {
            KeymapFileReport report;
            report.keymap = base;
            return report;
        }
        return failed(errno);
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return failed(errno);
    if (S_ISDIR(st.st_mode)) return failed(EISDIR);
    if (!S_ISREG(st.st_mode)) return failed(EINVAL);

    std::string bytes;
    char buffer[16 * 1024];
    for (;;) {
        ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return evaluate(bytes, base);
}

}  // namespace zorvik::commands
