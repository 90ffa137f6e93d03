#include "LumoraCore/TextMate/Theme/ScopeStack.h"

#include "LumoraCore/TextMate/Theme/ChainRelease.h"

#include <algorithm>

namespace zorvik::lumoracore {

ScopeStackPtr ScopeStack::make(ScopeStackPtr parent, std::string scopeName) {
    return makeChainNode<ScopeStack>(std::move(parent), std::move(scopeName));
}

ScopeStack::~ScopeStack() = default;

ScopeStackPtr ScopeStack::push(ScopeStackPtr path, std::span<const std::string> names) {
    for (const std::string& name : names) path = make(std::move(path), name);
    return path;
}

ScopeStackPtr ScopeStack::from(std::span<const std::string> names) { return push(nullptr, names); }

ScopeStackPtr ScopeStack::push(std::string scopeName) const { return make(shared_from_this(), std::move(scopeName)); }

std::vector<std::string> ScopeStack::getSegments() const {
    std::vector<std::string> segments;
    for (const ScopeStack* node = this; node; node = node->parent_.get()) segments.push_back(node->scopeName_);
    std::reverse(segments.begin(), segments.end());
    return segments;
}

std::string ScopeStack::description() const {
    std::string out;
    for (const std::string& segment : getSegments()) {
        if (!out.empty()) out += ' ';
        out += segment;
    }
    return out;
}

bool ScopeStack::extends(const ScopeStack* other) const {
    for (const ScopeStack* node = this; node; node = node->parent_.get())
        if (node == other) return true;
    return false;
}

std::optional<std::vector<std::string>> ScopeStack::getExtensionIfDefined(const ScopeStack* base) const {
    std::vector<std::string> names;
    const ScopeStack* node = this;
    while (node && node != base) {
        names.push_back(node->scopeName_);
        node = node->parent_.get();
    }
    if (base && node != base) return std::nullopt;
    std::reverse(names.begin(), names.end());
    return names;
}

std::size_t ScopeStack::length() const {
    std::size_t n = 0;
    for (const ScopeStack* node = this; node; node = node->parent_.get()) ++n;
    return n;
}

}  // namespace zorvik::lumoracore
