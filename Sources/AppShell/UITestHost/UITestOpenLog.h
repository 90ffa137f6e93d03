#pragma once
// The record of the files the application opened in the UI-test host mode: one line per opening,
// "open <path>" or "edit <path>", appended to "opened.log" in the test home (mode 0600, never
// truncated, a link in its place is not followed). Any thread; a record that cannot be written is
// noted in the test host's log and lost.

#include "FileKitCore/Paths/FSPath.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace zorvik::appshell {

struct UITestHome;

struct UITestOpenLog {
    enum class Kind : std::uint8_t { open, edit };
    static std::string_view text(Kind kind) { return kind == Kind::open ? "open" : "edit"; }
    // The kind a text names; none for any other text.
    static std::optional<Kind> kindNamed(std::string_view text);

    std::filesystem::path fileURL;

    explicit UITestOpenLog(const UITestHome& home);
    explicit UITestOpenLog(std::filesystem::path file) : fileURL(std::move(file)) {}

    // Appends the kind, a blank, the path as "/"-joined components (without its endpoint) and a
    // line feed in one write.
    void record(Kind kind, const filekitcore::FSPath& path) const;
};

}  // namespace zorvik::appshell
