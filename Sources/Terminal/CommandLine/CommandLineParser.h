#pragma once
// Command lines read the way the user's shell would read them, without running anything:
// segments and words with quoting, escapes and the expansions of "~", "$HOME" and the pane
// words; the command behind assignments and prefix commands; the folder a copy writes into;
// the folders a typed line would show in the panes; and the server an `ssh` command opens.
// Everything is a pure function of its arguments and runs on the calling thread.

#include "Terminal/CommandLine/SSHTarget.h"
#include "Terminal/CommandLine/TargetKind.h"
#include "Terminal/Launch/PaneNames.h"

#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvik::terminal {

class CommandLineParser {
public:
    CommandLineParser() = delete;

    using Names = std::set<std::string, std::less<>>;
    // The probe of a local path; asked synchronously, any number of times.
    using Exists = std::function<std::optional<TargetKind>(const filekitcore::FSPath&)>;

    // Where a typed line leads, with the pane that should show it.
    struct PreviewTarget {
        struct ActivePane {  // the folder a "cd" would enter
            filekitcore::FSPath folder;
            bool operator==(const ActivePane&) const = default;
        };
        struct OtherPane {  // the folder a copy, move or link would write into
            filekitcore::FSPath folder;
            bool operator==(const OtherPane&) const = default;
        };
        std::variant<ActivePane, OtherPane> value;

        static PreviewTarget activePane(filekitcore::FSPath folder) { return {ActivePane{std::move(folder)}}; }
        static PreviewTarget otherPane(filekitcore::FSPath folder) { return {OtherPane{std::move(folder)}}; }
        bool operator==(const PreviewTarget&) const = default;
    };

    // The source side of a typed copy.
    struct PreviewSource {
        filekitcore::FSPath folder;
        std::optional<std::string> cursorOn;  // the first source that exists and is no pattern
        bool operator==(const PreviewSource&) const = default;
    };

    struct RecognizedCommand {
        std::string command;
        std::vector<std::string> arguments;
        bool operator==(const RecognizedCommand&) const = default;
    };

    // Commands whose operands end in a destination.
    static const Names& targetCommands();
    // Prefix commands that run the next word as the command.
    static const Names& skippedPrefixes();
    // Copies whose target and sources are previewed.
    static const Names& previewCommands();
    // The commands that decide a typed line: the target commands and "cd".
    static const Names& previewRecognizedCommands();

    // ---- Words ----

    // The scalars of a line, each ill-formed byte sequence as U+FFFD.
    static std::u32string scalars(std::string_view line);
    // The command segments (cut at unquoted line feeds, "&", ";" and "|"), blank ones dropped.
    static std::vector<std::u32string_view> segments(std::u32string_view scalars);
    // The words of one segment; `home` is what "~" and "$HOME" expand to.
    static std::vector<std::string> words(std::u32string_view segment, std::string_view home, const PaneNames& names);
    // The words of the whole line taken as one segment.
    static std::vector<std::string> words(std::string_view line, std::string_view home, const PaneNames& names);
    // Whether a segment ends inside a single or double quote opened in it.
    static bool endsInsideQuote(std::u32string_view segment);

    // The text as one shell word: unchanged when it needs no quoting, else in single quotes.
    static std::string quoted(std::string_view text);

    // When the segment's command (behind assignments and prefix commands) is one of `names`.
    static std::optional<RecognizedCommand> argumentsOfRecognizedCommand(std::vector<std::string> words,
                                                                         const Names& names);
    // Whether the word names a place on another host: a ":" before any "/".
    static bool isRemote(std::string_view word);
    // The local path the word names when the shell runs in `base`; nothing for an empty word,
    // an empty relative result, or a path that would hold a NUL byte.
    static std::optional<filekitcore::FSPath> resolve(std::string_view word, const filekitcore::FSPath& base);

    // ---- Copy targets and previews ----

    // The folder that a started copy, move or link command writes into.
    static std::optional<filekitcore::FSPath> target(std::string_view line, const filekitcore::FSPath& cwd,
                                                     std::string_view home, const PaneNames& names,
                                                     const Exists& exists);
    // The folder a typed "cd" enters or a typed copy writes into.
    static std::optional<PreviewTarget> previewTarget(std::string_view line, const filekitcore::FSPath& cwd,
                                                      std::string_view home, const PaneNames& names,
                                                      const Exists& exists);
    // The folder holding the sources of a typed copy, and the first of them for the cursor.
    static std::optional<PreviewSource> previewSource(std::string_view line, const filekitcore::FSPath& cwd,
                                                      std::string_view home, const PaneNames& names,
                                                      const Exists& exists);
    // The sources of a typed copy as absolute path texts; empty when they cannot be trusted.
    static std::vector<std::string> previewSources(std::string_view line, std::string_view cwd,
                                                   std::string_view home, const PaneNames& names);
    // Whether a pane word of the line may mean to the shell something else than it means here.
    static bool paneWordMayHoldTheShell(std::string_view line, const PaneNames& names);

    // ---- ssh ----

    // The server of an interactive `ssh` session started by the command text.
    static std::optional<SSHTarget> sshTarget(std::string_view line, std::string_view home);
    // The same for the arguments after the command word "ssh".
    static std::optional<SSHTarget> sshTarget(const std::vector<std::string>& arguments);
};

}  // namespace zorvik::terminal

template <>
struct std::hash<zorvik::terminal::CommandLineParser::PreviewTarget> {
    std::size_t operator()(const zorvik::terminal::CommandLineParser::PreviewTarget& target) const noexcept {
        const auto& folder = std::visit([](const auto& pane) -> const auto& { return pane.folder; }, target.value);
        return std::hash<zorvik::filekitcore::FSPath>{}(folder) * 31 + target.value.index();
    }
};
template <>
struct std::hash<zorvik::terminal::CommandLineParser::PreviewSource> {
    std::size_t operator()(const zorvik::terminal::CommandLineParser::PreviewSource& source) const noexcept {
        return std::hash<zorvik::filekitcore::FSPath>{}(source.folder) * 31 +
               (source.cursorOn ? std::hash<std::string>{}(*source.cursorOn) : 7);
    }
};
