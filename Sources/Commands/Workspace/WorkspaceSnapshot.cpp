#include "Commands/Workspace/WorkspaceSnapshot.h"

#include "Commands/Localization.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>

namespace zorvik::commands {

using filekitcore::DecodingError;
using filekitcore::FSPath;
using Kind = DecodingError::Kind;

namespace {

// Missing and null both count as absent.
const nlohmann::json* present(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<std::int64_t> asInt(const nlohmann::json& j) {
    if (!j.is_number_integer()) return std::nullopt;
    if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return j.get<std::int64_t>();
}

std::optional<std::vector<std::string>> asStrings(const nlohmann::json& j) {
    if (!j.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : j) {
        if (!e.is_string()) return std::nullopt;
        out.push_back(e.get<std::string>());
    }
    return out;
}

// A list member read in one piece: any bad element drops the whole list.
template <class T, class Decode>
std::optional<std::vector<T>> lenientList(const nlohmann::json& object, const char* key, Decode decode) {
    const auto* j = present(object, key);
    if (j == nullptr || !j->is_array()) return std::nullopt;
    std::vector<T> out;
    for (const auto& e : *j) {
        auto value = decode(e);
        if (!value) return std::nullopt;
        out.push_back(std::move(*value));
    }
    return out;
}

std::optional<ArchiveTabSnapshot> decodeArchiveTab(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    auto tab = j.find("tab");
    auto archive = j.find("archive");
    if (tab == j.end() || archive == j.end() || !archive->is_object()) return std::nullopt;
    auto index = asInt(*tab);
    auto file = archive->find("archiveFile");
    auto inside = archive->find("inside");
    if (!index || file == archive->end() || !file->is_string() || inside == archive->end()) return std::nullopt;
    auto components = asStrings(*inside);
    if (!components) return std::nullopt;
    return ArchiveTabSnapshot{*index, {file->get<std::string>(), std::move(*components)}};
}

nlohmann::ordered_json encodeSort(const SortSpec& sort) {
    nlohmann::ordered_json j;
    j["key"] = std::string(sortKeyText(sort.key));
    j["ascending"] = sort.ascending;
    return j;
}

std::expected<std::optional<PaneSide>, DecodingError> optionalSide(const nlohmann::json& object, const char* key) {
    const auto* j = present(object, key);
    if (j == nullptr) return std::optional<PaneSide>{};
    if (!j->is_string()) return DecodingError::failure(Kind::typeMismatch, key, "expected a string");
    auto side = paneSideFromText(j->get_ref<const std::string&>());
    if (!side) return DecodingError::failure(Kind::dataCorrupted, key, "not a pane side");
    return side;
}

// The path text itself when it is UTF-8, else its nearest ancestor that is ("/" for an absolute
// path, "" for a relative one at worst).
std::string writableAncestor(std::string text) {
    while (!filekitcore::unicode::isValidUTF8(text)) {
        const auto slash = text.rfind('/');
        if (slash == std::string::npos) return std::string();
        text.resize(slash == 0 ? 1 : slash);
    }
    return text;
}

bool writable(const std::optional<std::string>& text) {
    return !text || filekitcore::unicode::isValidUTF8(*text);
}

// Counts one change per item.
struct Replacements {
    std::size_t count = 0;

    void path(std::string& text, bool& changed) {
        std::string kept = writableAncestor(text);
        if (kept == text) return;
        text = std::move(kept);
        changed = true;
    }
    void paths(std::vector<std::string>& texts) {
        for (auto& text : texts) {
            bool changed = false;
            path(text, changed);
            count += changed ? 1 : 0;
        }
    }
    void pane(PaneSnapshot& pane, std::int64_t& dropped) {
        paths(pane.tabs);
        if (pane.archiveTabs) {
            std::vector<ArchiveTabSnapshot> kept;
            for (auto entry : *pane.archiveTabs) {
                if (!filekitcore::unicode::isValidUTF8(entry.archive.archiveFile)) {
                    ++count;
                    continue;
                }
                auto& inside = entry.archive.inside;
                auto bad = std::find_if(inside.begin(), inside.end(), [](const std::string& component) {
                    return !filekitcore::unicode::isValidUTF8(component);
                });
                if (bad != inside.end()) {
                    inside.erase(bad, inside.end());
                    ++count;
                }
                kept.push_back(std::move(entry));
            }
            pane.archiveTabs = kept.empty() ? std::nullopt : std::optional(std::move(kept));
        }
        if (pane.serverTabs) {
            std::vector<ServerTabSnapshot> kept;
            std::optional<std::int64_t> active;
            for (std::size_t i = 0; i < pane.serverTabs->size(); ++i) {
                ServerTabSnapshot entry = (*pane.serverTabs)[i];
                auto& server = entry.server;
                const auto& address = server.address;
                if (address && (!writable(address->host) || !writable(address->user) || !writable(address->share))) {
                    ++count;
                    ++dropped;
                    continue;
                }
                bool changed = false;
                path(server.path, changed);
                if (!filekitcore::unicode::isValidUTF8(server.title)) {
                    server.title = filekitcore::unicode::withReplacementCharacters(server.title);
                    changed = true;
                }
                count += changed ? 1 : 0;
                if (pane.activeServerTab == static_cast<std::int64_t>(i))
                    active = static_cast<std::int64_t>(kept.size());
                kept.push_back(std::move(entry));
            }
            pane.activeServerTab = active;
            if (kept.empty()) {
                pane.serverTabs.reset();
                pane.onlyServerTabs.reset();
            } else {
                pane.serverTabs = std::move(kept);
            }
        }
    }
};

}  // namespace

// Normalisation

std::optional<std::vector<std::int64_t>> PaneSnapshot::protectedIndices(
    const std::optional<std::vector<std::int64_t>>& list, std::size_t tabCount) {
    if (!list) return std::nullopt;
    std::set<std::int64_t> kept;
    for (auto i : *list) {
        if (i >= 0 && static_cast<std::uint64_t>(i) < tabCount) kept.insert(i);
    }
    if (kept.empty()) return std::nullopt;
    return std::vector<std::int64_t>(kept.begin(), kept.end());
}

std::optional<std::vector<ArchiveTabSnapshot>> PaneSnapshot::archiveEntries(
    const std::optional<std::vector<ArchiveTabSnapshot>>& list, std::size_t tabCount) {
    if (!list) return std::nullopt;
    std::map<std::int64_t, ArchiveTabSnapshot> accepted;
    for (const auto& entry : *list) {
        if (entry.tab < 0 || static_cast<std::uint64_t>(entry.tab) >= tabCount) continue;
        if (!entry.archive.archiveFile.starts_with('/')) continue;
        const bool clean = std::none_of(entry.archive.inside.begin(), entry.archive.inside.end(),
                                        [](const std::string& c) { return c.empty() || c == "." || c == ".."; });
        if (!clean) continue;
        accepted.try_emplace(entry.tab, entry);
    }
    if (accepted.empty()) return std::nullopt;
    std::vector<ArchiveTabSnapshot> out;
    for (auto& [tab, entry] : accepted) out.push_back(std::move(entry));
    return out;
}

std::optional<std::vector<ServerTabSnapshot>> PaneSnapshot::serverEntries(
    const std::optional<std::vector<ServerTabSnapshot>>& list, std::size_t localCount) {
    if (!list || list->empty()) return std::nullopt;
    std::vector<ServerTabSnapshot> kept;
    for (const auto& entry : *list) {
        if (entry.before < 0 || static_cast<std::uint64_t>(entry.before) > localCount) continue;
        if (!entry.server.isRestorable()) continue;
        if (entry.server.kind != SavedServerKind::smb && !entry.server.path.starts_with('/')) continue;
        kept.push_back(entry);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ServerTabSnapshot& a, const ServerTabSnapshot& b) { return a.before < b.before; });
    if (kept.empty()) return std::nullopt;
    return kept;
}

std::optional<std::vector<std::string>> WorkspaceSnapshot::terminalFolders(
    const std::optional<std::vector<std::string>>& list) {
    if (!list) return std::nullopt;
    std::vector<std::string> kept;
    for (const auto& folder : *list) {
        if (kept.size() == maximumLocalTerminalTabs) break;
        if (folder.starts_with('/') && folder.find('\0') == std::string::npos) kept.push_back(folder);
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

// Values

WorkspaceSnapshot::WorkspaceSnapshot(PaneSnapshot l, PaneSnapshot r, PaneSide active, std::optional<PaneSide> quickView,
                                     std::optional<PaneSide> editor, std::optional<std::int64_t> dropped,
                                     std::optional<std::vector<std::string>> terminalTabs)
    : left(std::move(l)),
      right(std::move(r)),
      activeSide(active),
      quickViewSide(quickView),
      editorSide(editor),
      droppedRemoteTabs(dropped),
      localTerminalTabs(terminalFolders(terminalTabs)) {}

WorkspaceSnapshot WorkspaceSnapshot::initial(const FSPath& home) {
    PaneSnapshot pane;
    pane.tabs = {home.posix()};
    pane.activeTab = 0;
    pane.sort = SortSpec{SortKey::name, true};
    return WorkspaceSnapshot(pane, pane, PaneSide::left);
}

std::optional<TransientStatus> WorkspaceSnapshot::droppedRemoteTabsNotice() const {
    if (!droppedRemoteTabs || *droppedRemoteTabs <= 0) return std::nullopt;
    return TransientStatus{
        localized(LocalizationValue("%lld Tabs auf Servern wurden nicht wiederhergestellt.",
                                    {std::to_string(*droppedRemoteTabs)})),
        false, TransientStatus::restartNoticeDuration};
}

// Sanitising

WorkspaceSnapshot WorkspaceSnapshot::sanitized(const Reachability& isReachable, const FSPath& fallback) const {
    WorkspaceSnapshot out = *this;
    out.left = sanitize(left, isReachable, fallback);
    out.right = sanitize(right, isReachable, fallback);
    out.localTerminalTabs = terminalFolders(localTerminalTabs);
    return out;
}

PaneSnapshot WorkspaceSnapshot::sanitize(const PaneSnapshot& pane, const Reachability& isReachable,
                                         const FSPath& fallback) {
    const std::string fallbackText = fallback.posix();
    auto reachable = [&](const std::string& text) { return isReachable(FSPath::local(text)); };

    PaneSnapshot out;
    out.activeTab = 0;
    out.sort = pane.sort;
    out.extendedSortKey = pane.extendedSortKey;
    out.activeServerTab = pane.activeServerTab;

    if (pane.serverTabs && pane.onlyServerTabs == true) {
        const bool keepFirst = !pane.tabs.empty() && reachable(pane.tabs.front());
        out.tabs = {keepFirst ? pane.tabs.front() : fallbackText};
        out.serverTabs = pane.serverTabs;
        out.onlyServerTabs = true;
        return out;
    }

    std::vector<std::int64_t> kept;
    for (std::size_t i = 0; i < pane.tabs.size(); ++i) {
        if (reachable(pane.tabs[i])) kept.push_back(static_cast<std::int64_t>(i));
    }

    if (kept.empty()) {
        out.tabs = {fallbackText};
        if (pane.serverTabs) {
            out.serverTabs = pane.serverTabs;
            for (auto& s : *out.serverTabs) s.before = 0;
            out.onlyServerTabs = true;
        }
        return out;
    }

    for (auto old : kept) out.tabs.push_back(pane.tabs[static_cast<std::size_t>(old)]);
    const auto at = std::find_if(kept.begin(), kept.end(), [&](std::int64_t old) { return old >= pane.activeTab; });
    out.activeTab = at == kept.end() ? static_cast<std::int64_t>(kept.size()) - 1 : at - kept.begin();

    if (pane.writeProtectedTabs) {
        std::vector<std::int64_t> protectedTabs;
        const auto& old = *pane.writeProtectedTabs;
        for (std::size_t j = 0; j < kept.size(); ++j) {
            if (std::find(old.begin(), old.end(), kept[j]) != old.end()) protectedTabs.push_back(static_cast<std::int64_t>(j));
        }
        if (!protectedTabs.empty()) out.writeProtectedTabs = std::move(protectedTabs);
    }
    if (pane.archiveTabs) {
        std::map<std::int64_t, ArchiveLocationSnapshot> table;
        for (const auto& a : *pane.archiveTabs) table.try_emplace(a.tab, a.archive);
        std::vector<ArchiveTabSnapshot> moved;
        for (std::size_t j = 0; j < kept.size(); ++j) {
            if (auto it = table.find(kept[j]); it != table.end())
                moved.push_back(ArchiveTabSnapshot{static_cast<std::int64_t>(j), it->second});
        }
        if (!moved.empty()) out.archiveTabs = std::move(moved);
    }
    if (pane.serverTabs) {
        out.serverTabs = pane.serverTabs;
        for (auto& s : *out.serverTabs) {
            s.before = std::count_if(kept.begin(), kept.end(), [&](std::int64_t old) { return old < s.before; });
        }
    }
    return out;
}

// JSON

nlohmann::ordered_json PaneSnapshot::encode() const {
    nlohmann::ordered_json j;
    j["tabs"] = tabs;
    j["activeTab"] = activeTab;
    j["sort"] = encodeSort(sort);
    if (extendedSortKey) j["extendedSortKey"] = std::string(sortKeyText(*extendedSortKey));
    if (writeProtectedTabs) j["writeProtectedTabs"] = *writeProtectedTabs;
    if (archiveTabs) {
        auto list = nlohmann::ordered_json::array();
        for (const auto& a : *archiveTabs) {
            nlohmann::ordered_json location;
            location["archiveFile"] = a.archive.archiveFile;
            location["inside"] = a.archive.inside;
            nlohmann::ordered_json entry;
            entry["tab"] = a.tab;
            entry["archive"] = std::move(location);
            list.push_back(std::move(entry));
        }
        j["archiveTabs"] = std::move(list);
    }
    if (serverTabs) {
        auto list = nlohmann::ordered_json::array();
        for (const auto& s : *serverTabs) list.push_back(s.encode());
        j["serverTabs"] = std::move(list);
    }
    if (activeServerTab) j["activeServerTab"] = *activeServerTab;
    if (onlyServerTabs) j["onlyServerTabs"] = *onlyServerTabs;
    return j;
}

std::expected<PaneSnapshot, DecodingError> PaneSnapshot::decode(const nlohmann::json& json) {
    if (!json.is_object()) return DecodingError::failure(Kind::typeMismatch, "", "expected an object");
    PaneSnapshot pane;

    auto tabs = json.find("tabs");
    if (tabs == json.end()) return DecodingError::failure(Kind::keyNotFound, "tabs", "missing");
    auto tabTexts = asStrings(*tabs);
    if (!tabTexts) return DecodingError::failure(Kind::typeMismatch, "tabs", "expected a list of strings");
    pane.tabs = std::move(*tabTexts);

    auto active = json.find("activeTab");
    if (active == json.end()) return DecodingError::failure(Kind::keyNotFound, "activeTab", "missing");
    auto activeIndex = asInt(*active);
    if (!activeIndex) return DecodingError::failure(Kind::typeMismatch, "activeTab", "expected an integer");
    pane.activeTab = *activeIndex;

    auto sort = json.find("sort");
    if (sort == json.end()) return DecodingError::failure(Kind::keyNotFound, "sort", "missing");
    auto spec = SortSpec::decode(*sort);
    if (!spec) return std::unexpected(spec.error());
    pane.sort = *spec;

    if (const auto* j = present(json, "extendedSortKey"); j != nullptr && j->is_string())
        pane.extendedSortKey = sortKeyFromText(j->get_ref<const std::string&>());

    pane.writeProtectedTabs = protectedIndices(
        lenientList<std::int64_t>(json, "writeProtectedTabs", [](const nlohmann::json& e) { return asInt(e); }),
        pane.tabs.size());
    pane.archiveTabs = archiveEntries(lenientList<ArchiveTabSnapshot>(json, "archiveTabs", decodeArchiveTab),
                                      pane.tabs.size());

    const auto decodedServers = lenientList<ServerTabSnapshot>(json, "serverTabs", [](const nlohmann::json& e) {
        auto s = ServerTabSnapshot::decode(e);
        return s ? std::optional<ServerTabSnapshot>(std::move(*s)) : std::nullopt;
    });
    std::optional<bool> only;
    if (const auto* j = present(json, "onlyServerTabs"); j != nullptr && j->is_boolean()) only = j->get<bool>();
    pane.serverTabs = serverEntries(decodedServers, only == true ? 0 : pane.tabs.size());
    if (only == true && pane.serverTabs) pane.onlyServerTabs = true;

    if (const auto* j = present(json, "activeServerTab")) {
        auto index = asInt(*j);
        if (index && decodedServers && pane.serverTabs && *pane.serverTabs == *decodedServers && *index >= 0 &&
            static_cast<std::uint64_t>(*index) < pane.serverTabs->size())
            pane.activeServerTab = index;
    }
    return pane;
}

nlohmann::ordered_json WorkspaceSnapshot::encode() const {
    nlohmann::ordered_json j;
    j["left"] = left.encode();
    j["right"] = right.encode();
    j["activeSide"] = std::string(paneSideText(activeSide));
    if (quickViewSide) j["quickViewSide"] = std::string(paneSideText(*quickViewSide));
    if (editorSide) j["editorSide"] = std::string(paneSideText(*editorSide));
    if (droppedRemoteTabs) j["droppedRemoteTabs"] = *droppedRemoteTabs;
    if (localTerminalTabs) j["localTerminalTabs"] = *localTerminalTabs;
    return j;
}

std::expected<WorkspaceSnapshot, DecodingError> WorkspaceSnapshot::decode(const nlohmann::json& json) {
    if (!json.is_object()) return DecodingError::failure(Kind::typeMismatch, "", "expected an object");
    WorkspaceSnapshot s;
    for (auto [key, pane] : {std::pair{"left", &s.left}, std::pair{"right", &s.right}}) {
        auto it = json.find(key);
        if (it == json.end()) return DecodingError::failure(Kind::keyNotFound, key, "missing");
        auto decoded = PaneSnapshot::decode(*it);
        if (!decoded) {
            auto error = decoded.error();
            error.codingPath = std::string(key) + (error.codingPath.empty() ? "" : "." + error.codingPath);
            return std::unexpected(std::move(error));
        }
        *pane = std::move(*decoded);
    }
    auto active = json.find("activeSide");
    if (active == json.end()) return DecodingError::failure(Kind::keyNotFound, "activeSide", "missing");
    if (!active->is_string()) return DecodingError::failure(Kind::typeMismatch, "activeSide", "expected a string");
    auto side = paneSideFromText(active->get_ref<const std::string&>());
    if (!side) return DecodingError::failure(Kind::dataCorrupted, "activeSide", "not a pane side");
    s.activeSide = *side;

    auto quickView = optionalSide(json, "quickViewSide");
    if (!quickView) return std::unexpected(quickView.error());
    s.quickViewSide = *quickView;
    auto editor = optionalSide(json, "editorSide");
    if (!editor) return std::unexpected(editor.error());
    s.editorSide = *editor;
    if (const auto* j = present(json, "droppedRemoteTabs")) {
        auto count = asInt(*j);
        if (!count) return DecodingError::failure(Kind::typeMismatch, "droppedRemoteTabs", "expected an integer");
        s.droppedRemoteTabs = count;
    }
    if (const auto* j = present(json, "localTerminalTabs")) s.localTerminalTabs = terminalFolders(asStrings(*j));
    return s;
}

WorkspaceSnapshot WorkspaceSnapshot::storable(std::size_t& replaced) const {
    WorkspaceSnapshot out = *this;
    Replacements replacements;
    std::int64_t dropped = 0;
    replacements.pane(out.left, dropped);
    replacements.pane(out.right, dropped);
    if (out.localTerminalTabs) replacements.paths(*out.localTerminalTabs);
    if (dropped > 0) out.droppedRemoteTabs = out.droppedRemoteTabs.value_or(0) + dropped;
    replaced = replacements.count;
    return out;
}

std::optional<std::string> WorkspaceSnapshot::encodedText() const {
    try {
        std::size_t replaced = 0;
        return storable(replaced).encode().dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::expected<WorkspaceSnapshot, DecodingError> WorkspaceSnapshot::decodeText(std::string_view text) {
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) return DecodingError::failure(Kind::dataCorrupted, "", "not valid JSON");
    return decode(json);
}

}  // namespace zorvik::commands
