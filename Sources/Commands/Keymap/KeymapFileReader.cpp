#include "Commands/Keymap/KeymapFileReader.h"

#include "Commands/Keymap/KeymapFile.h"
#include "Platform/Log.h"
#include "Platform/WholeFile.h"

#include <cerrno>

namespace zorvik::commands {

namespace {

const platform::Log& log() {
    static const platform::Log instance("quintaris.zorvik.commands", "keymap");
    return instance;
}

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

    // Never hangs on a FIFO put in the file's place: anything but a regular file is refused.
    auto bytes = platform::readWholeRegularFile(path);
    if (!bytes) {
        const auto& error = bytes.error();
        if (error.kind == platform::WholeFileError::Kind::system) return failed(error.code);
        return failed(error.isDirectory ? EISDIR : EINVAL);
    }
    if (!*bytes) {
        KeymapFileReport report;
        report.keymap = base;
        return report;
    }
    return evaluate(**bytes, base);
}

}  // namespace zorvik::commands
