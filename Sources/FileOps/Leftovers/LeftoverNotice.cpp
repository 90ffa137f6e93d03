#include "FileOps/Leftovers/LeftoverNotice.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

namespace zorvik::fileops {

using filekitcore::FSPath;

namespace {

constexpr std::string_view kTitle = "Reste eines früheren Laufs";
constexpr std::string_view kMadeVisible = "Diese Einträge lagen versteckt und liegen jetzt sichtbar daneben:";
constexpr std::string_view kRestored = "Diese Einträge tragen wieder ihren Namen:";
constexpr std::string_view kInterruptedRename =
    "Ein Umbenennen wurde unterbrochen. Der alte Name dieser Einträge war schon an einen anderen Eintrag "
    "vergeben; sie liegen jetzt unter diesem Namen:";
constexpr std::string_view kMissingFolder =
    "Diese versteckten Einträge lagen in einem Ordner, den es unter diesem Pfad nicht mehr gibt. "
    "Wurde er umbenannt oder verschoben, liegen sie dort weiter versteckt (hier mit ihrem alten Pfad):";

}  // namespace

std::optional<LeftoverNotice::Text> LeftoverNotice::text(const SweepReport& report) {
    if (!report.hasNotice()) return std::nullopt;
    std::vector<std::string> paragraphs;
    auto section = [&](std::string_view heading, const std::vector<FSPath>& paths) {
        if (paths.empty()) return;
        if (!paragraphs.empty()) paragraphs.emplace_back();
        paragraphs.emplace_back(heading);
        std::string list;
        for (const auto& path : paths) {
            if (!list.empty()) list += '\n';
            list += path.posix();  // the endpoint is not shown
        }
        paragraphs.push_back(std::move(list));
    };
    section(kMadeVisible, report.madeVisible);
    section(kRestored, report.restoredNames);
    section(kInterruptedRename, report.interruptedRenames);
    section(kMissingFolder, report.inMissingFolder);
    if (report.trashedBackups > 0) {
        if (!paragraphs.empty()) paragraphs.emplace_back();
        paragraphs.push_back(
            report.trashedBackups == 1
                ? std::string("Die frühere Fassung einer Datei, die ein beendeter Auftrag ersetzt hatte, liegt jetzt "
                              "unter deren Namen im Papierkorb.")
                : fmt::format("{} frühere Fassungen von Dateien, die beendete Aufträge ersetzt hatten, liegen jetzt "
                              "unter deren Namen im Papierkorb.",
                              report.trashedBackups));
    }

    Text out{std::string(kTitle), {}};
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i > 0) out.message += '\n';
        out.message += paragraphs[i];
    }
    return out;
}

}  // namespace zorvik::fileops
