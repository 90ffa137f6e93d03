#pragma once
// A scope path: an immutable list of scope names linked from the innermost scope outward. Paths
// share their outer part; a push makes a new node over the old path.

#include "LumoraCore/TextMate/Theme/ChainRelease.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::lumoracore {

class ScopeStack;
using ScopeStackPtr = std::shared_ptr<const ScopeStack>;

class ScopeStack : public std::enable_shared_from_this<ScopeStack> {
public:
    // The path extended by each name in order (the last one innermost); the path itself for no names.
    static ScopeStackPtr push(ScopeStackPtr path, std::span<const std::string> names);
    // A new path whose outermost scope is the first name; none for an empty list.
    static ScopeStackPtr from(std::span<const std::string> names);
    static ScopeStackPtr from(std::initializer_list<std::string> names) {
        return from(std::span<const std::string>(names.begin(), names.size()));
    }
    static ScopeStackPtr make(ScopeStackPtr parent, std::string scopeName);

    ~ScopeStack();
    ScopeStack(const ScopeStack&) = delete;
    ScopeStack& operator=(const ScopeStack&) = delete;

    const ScopeStackPtr& parent() const { return parent_; }
    const std::string& scopeName() const { return scopeName_; }

    // A new path with this one as its parent.
    ScopeStackPtr push(std::string scopeName) const;
    // All names, outermost first.
    std::vector<std::string> getSegments() const;
    // The segments joined by single spaces.
    std::string description() const;
    // True when the other path is this very node or one of its ancestors (identity).
    bool extends(const ScopeStack* other) const;
    // The names from just inside the base down to this node, outermost first: all names for no
    // base, none when the base is neither this node nor one of its ancestors.
    std::optional<std::vector<std::string>> getExtensionIfDefined(const ScopeStack* base) const;
    // Number of names on the path, this one included.
    std::size_t length() const;

private:
    template <class T, class... Args>
    friend std::shared_ptr<const T> makeChainNode(Args&&... args);
    ScopeStack(ScopeStackPtr parent, std::string scopeName)
        : parent_(std::move(parent)), scopeName_(std::move(scopeName)) {}

    ScopeStackPtr parent_;
    std::string scopeName_;
};

}  // namespace zorvik::lumoracore
