#pragma once
// A small content-type table for tests: extensions, their types, descriptions and base
// types, with a count of the extension look-ups.

#include "Commands/ContentTypeService.h"

#include <map>
#include <set>
#include <string>

namespace zorvik::commands::testsupport {

class TableContentTypes final : public ContentTypeService {
public:
    struct TypeInfo {
        std::set<Base> bases;
        std::optional<std::string> description;
        bool isDynamic = false;
    };

    std::map<std::string, std::string> extensions;  // extension -> type
    std::map<std::string, TypeInfo> types;          // type -> what it is
    mutable int extensionLookups = 0;

    void add(const std::string& ext, const std::string& type, std::set<Base> bases,
             std::optional<std::string> description = std::nullopt, bool isDynamic = false) {
        extensions[ext] = type;
        types[type] = TypeInfo{std::move(bases), std::move(description), isDynamic};
    }

    std::optional<std::string> typeForExtension(std::string_view ext, Base base) const override {
        ++extensionLookups;
        auto found = extensions.find(std::string(ext));
        if (found == extensions.end()) return std::nullopt;
        if (!conforms(found->second, base)) return std::nullopt;
        return found->second;
    }
    bool isDynamic(const std::string& type) const override {
        auto found = types.find(type);
        return found != types.end() && found->second.isDynamic;
    }
    std::optional<std::string> localizedDescription(const std::string& type) const override {
        auto found = types.find(type);
        return found == types.end() ? std::nullopt : found->second.description;
    }
    bool conforms(const std::string& type, Base base) const override {
        auto found = types.find(type);
        return found != types.end() && found->second.bases.contains(base);
    }
    bool conforms(const std::string& type, const std::string& other) const override { return type == other; }
    std::optional<std::string> type(std::string_view identifier) const override {
        auto found = types.find(std::string(identifier));
        return found == types.end() ? std::nullopt : std::optional<std::string>(found->first);
    }
};

}  // namespace zorvik::commands::testsupport
