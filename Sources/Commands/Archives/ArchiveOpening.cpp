#include "Commands/Archives/ArchiveOpening.h"

#include "ArchiveFS/Library/ArchiveError.h"
#include "Commands/Archives/ArchiveNameText.h"
#include "Commands/CommandServices.h"
#include "Commands/Localization.h"
#include "Commands/Pane/PaneStore.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <array>
#include <cerrno>
#include <regex>

namespace zorvik::commands::ArchiveOpening {

using filekitcore::FSPath;
namespace unicode = filekitcore::unicode;

namespace {

constexpr std::array<std::string_view, 3> zstdSuffixes{".tar.zst", ".tzst", ".zst"};
constexpr std::array<std::string_view, 13> readableSuffixes{
    ".tar.gz", ".tar.bz2", ".tar.xz", ".tgz", ".tbz2", ".tbz", ".txz", ".zip", ".7z", ".tar", ".gz", ".bz2", ".xz"};

const std::array<std::regex, 3>& multiPartPatterns() {
    static const std::array<std::regex, 3> patterns{
        std::regex(R"(\.(zip|7z|tar|gz|bz2|xz)\.[0-9]{3}$)"),
        std::regex(R"(\.z[0-9]{2}$)"),
        std::regex(R"(\.part0*[0-9]+\.rar$)"),
    };
    return patterns;
}

// Ends with the suffix and holds more user-perceived characters than it.
bool hasSuffixAfterSomething(const std::string& lowered, std::string_view suffix) {
    if (!lowered.ends_with(suffix)) return false;
    return unicode::graphemeClusters(lowered).size() > unicode::graphemeClusters(suffix).size();
}

std::string quoted(std::string_view name) { return displayName(name); }

std::string fileName(const FSPath& file) { return file.lastComponent().value_or(std::string()); }

}  // namespace

Kind classify(std::string_view name) {
    const std::string lowered = unicode::lowercased(name);
    for (auto suffix : zstdSuffixes) {
        if (hasSuffixAfterSomething(lowered, suffix)) return Kind::refuse(ArchiveRefusal::zstd);
    }
    for (const auto& pattern : multiPartPatterns()) {
        if (std::regex_search(lowered, pattern)) return Kind::refuse(ArchiveRefusal::multiPart);
    }
    for (auto suffix : readableSuffixes) {
        if (hasSuffixAfterSomething(lowered, suffix)) return Kind::openAsLocation();
    }
    return Kind::ordinaryFile();
}

std::optional<ArchiveRefusal> refusal(const archivefs::ArchiveError& error, std::string_view fileName) {
    using K = archivefs::ArchiveError::Kind;
    const bool is7z = unicode::lowercased(fileName).ends_with(".7z");
    switch (error.kind) {
    case K::notAnArchive:
    case K::corrupt:
    case K::failed:
        if (is7z && unicode::lowercased(error.message).find("encrypt") != std::string::npos)
            return ArchiveRefusal::encrypted7z;
        return ArchiveRefusal::notReadable;
    case K::passphraseRequired:
    case K::encryptionNotSupported:
        return is7z ? ArchiveRefusal::encrypted7z : ArchiveRefusal::notReadable;
    case K::io:
    case K::lengthMismatch:
    case K::passphraseIncorrect:
    case K::nestingTooDeep:
    case K::fileChanged:
        return std::nullopt;
    }
    return std::nullopt;
}

std::string title(ArchiveRefusal) { return localized("Kein lesbares Archiv"); }

std::string message(ArchiveRefusal refusal, std::string_view fileName) {
    const std::vector<std::string> name{quoted(fileName)};
    switch (refusal) {
    case ArchiveRefusal::zstd:
        return localized({"„%@“ ist mit Zstandard komprimiert. Zorvik liest diese Archive nicht.", name});
    case ArchiveRefusal::multiPart:
        return localized(
            {"„%@“ ist Teil eines mehrteiligen Archivs. Zorvik liest mehrteilige Archive nicht.", name});
    case ArchiveRefusal::encrypted7z:
        return localized({"„%@“ ist ein verschlüsseltes 7z-Archiv, auch die Dateinamen sind verschlüsselt. "
                          "Zorvik liest es nicht.",
                          name}) +
               " " + localized("Dafür ein Programm wie 7-Zip verwenden.");
    case ArchiveRefusal::notReadable:
        return localized({"„%@“ lässt sich nicht als Archiv lesen.", name});
    }
    return {};
}

std::string defaultAppButtonTitle() { return localized("Mit Standard-App öffnen"); }

std::string failureTitle() { return localized("Archiv lässt sich nicht öffnen"); }

ConfirmRequest refusalQuestion(ArchiveRefusal r, const FSPath& file) {
    ConfirmRequest request;
    request.title = title(r);
    request.message = message(r, fileName(file));
    request.destructive = false;
    request.proceedTitle = defaultAppButtonTitle();
    request.showsCancelKey = false;
    return request;
}

PresentedError failure(std::int32_t errnoValue, const FSPath& file) {
    return PresentedError{failureTitle(), errnoValue, file, std::nullopt};
}

namespace {

void finish(const std::function<void()>& done) {
    if (done) done();
}

void openWithDefaultApp(const FSPath& file, const Services& services, std::function<void()> done) {
    if (!services.opener) return finish(done);
    // Whether the system opened it is not looked at.
    services.opener->open(file, [done = std::move(done)](bool) { finish(done); });
}

void askRefusal(ArchiveRefusal r, const FSPath& file, const Services& services, std::function<void()> done) {
    if (!services.presenter) return finish(done);
    services.presenter->confirm(refusalQuestion(r, file),
                                [file, services, done = std::move(done)](bool proceed) mutable {
                                    if (!proceed) return finish(done);
                                    openWithDefaultApp(file, services, std::move(done));
                                });
}

}  // namespace

void openLocalFile(const FSPath& file, PaneStore& pane, const Services& services, std::function<void()> done) {
    const Kind kind = classify(fileName(file));
    switch (kind.value) {
    case Kind::Case::openAsLocation:
        return openAsArchive(file, pane, services, std::move(done));
    case Kind::Case::ordinaryFile:
        return openWithDefaultApp(file, services, std::move(done));
    case Kind::Case::refuse:
        return askRefusal(kind.refusal, file, services, std::move(done));
    }
}

void openAsArchive(const FSPath& file, PaneStore& pane, const Services& services, std::function<void()> done) {
    pane.openArchive(file, true, [file, services, done = std::move(done)](ArchiveOpenResult result) mutable {
        if (auto* refused = std::get_if<ArchiveOpenResult::Refused>(&result.value))
            return askRefusal(refused->refusal, file, services, std::move(done));
        if (auto* failed = std::get_if<ArchiveOpenResult::Failed>(&result.value)) {
            if (failed->errnoValue == ECANCELED || !services.presenter) return finish(done);
            return services.presenter->showError(failure(failed->errnoValue, file),
                                                 [done = std::move(done)] { finish(done); });
        }
        finish(done);
    });
}

}  // namespace zorvik::commands::ArchiveOpening
