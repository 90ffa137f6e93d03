// Words quoted for a shell and read back by that real shell: every byte must come back as it
// was, as one word, and a shell that cannot write control characters gets no text for them.

#include "Terminal/CommandLine/ShellQuoting.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

using namespace zorvik::terminal;

namespace ZORVIK_UNITY_ID {

// What `shell -c 'printf %s\0 <line>'` prints, with an empty environment but PATH and LANG.
std::optional<std::string> runShell(const std::string& shell, const std::string& line) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    const std::string command = "/usr/bin/printf '%s\\0' " + line;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        char* env[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("LANG=C.UTF-8"),
                       const_cast<char*>("HOME=/nonexistent"), nullptr};
        const char* argv[] = {shell.c_str(), "-c", command.c_str(), nullptr};
        ::execve(shell.c_str(), const_cast<char**>(argv), env);
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

const std::vector<std::string>& trickyWords() {
    static const std::vector<std::string> words{
        "plain.txt", "b c", "it's", "tab\there", "new\nline", "esc\x1b[31m", "bell\a\x01\x15\x7f", "cr\r",
        "x;touch PWNED", "back\\", "\\\\two", "$HOME", "`id`", "$(id)", "~user", "*", "-rf", "Größe", "bad\xff\xfe",
        "bad\xff\ttab", "'", "\"q\"", "{a,b}", "%self", "a=b", "",
    };
    return words;
}

TEST(ShellQuoting, EveryWordComesBackByteForByteFromItsShell) {
    struct Shell {
        const char* path;
        ShellQuoting::Style style;
    } shells[] = {{"/usr/bin/bash", ShellQuoting::Style::ansiC},
                  {"/usr/bin/zsh", ShellQuoting::Style::ansiC},
                  {"/usr/bin/fish", ShellQuoting::Style::fish},
                  {"/usr/bin/dash", ShellQuoting::Style::posix}};
    for (const Shell& shell : shells) {
        std::string line;
        std::string expected;
        for (const std::string& word : trickyWords()) {
            const auto quoted = ShellQuoting::quoted(word, shell.style);
            if (shell.style == ShellQuoting::Style::posix && ShellQuoting::hasControlCharacters(word)) {
                EXPECT_EQ(quoted, std::nullopt) << word;
                continue;
            }
            ASSERT_TRUE(quoted) << shell.path << " " << word;
            for (const char c : *quoted) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << *quoted;
            line += *quoted + " ";
            expected += word + '\0';
        }
        EXPECT_EQ(runShell(shell.path, line), expected) << shell.path << ": " << line;
    }
}

TEST(ShellQuoting, TheShellKindChoosesTheStyle) {
    EXPECT_EQ(ShellQuoting::style(ShellKind::bash()), ShellQuoting::Style::ansiC);
    EXPECT_EQ(ShellQuoting::style(ShellKind::zsh()), ShellQuoting::Style::ansiC);
    EXPECT_EQ(ShellQuoting::style(ShellKind::other("fish")), ShellQuoting::Style::fish);
    EXPECT_EQ(ShellQuoting::style(ShellKind::other("dash")), ShellQuoting::Style::posix);
}

}  // namespace ZORVIK_UNITY_ID
