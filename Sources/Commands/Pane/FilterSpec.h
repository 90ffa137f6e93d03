#pragma once
// The name filter of a tab.

#include "FileKitCore/Text/NamePattern.h"

#include <string>

namespace zorvik::commands {

struct FilterSpec {
    filekitcore::NamePattern namePattern{std::string()};

    FilterSpec() = default;
    explicit FilterSpec(std::string pattern) : namePattern(std::move(pattern)) {}

    const std::string& pattern() const { return namePattern.raw(); }
    // Replaces the pattern with one built from the whole text, white space included.
    void setPattern(std::string text) { namePattern = filekitcore::NamePattern(std::move(text)); }
    // The pattern is not empty after trimming white space and line breaks.
    bool isActive() const { return !namePattern.isEmpty(); }

    bool operator==(const FilterSpec&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::FilterSpec> {
    std::size_t operator()(const zorvik::commands::FilterSpec& f) const noexcept {
        return std::hash<zorvik::filekitcore::NamePattern>{}(f.namePattern);
    }
};
