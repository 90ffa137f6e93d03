#include "Commands/CompareEngine/ComparePairing.h"

#include "FileKitCore/HashCombine.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "FileOps/Planning/PreflightReport.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace zorvik::commands {

using filekitcore::FileItem;

namespace {

// One side's names: the NFC form of each (computed once; bytes that are not UTF-8 stay as they
// are and only ever match themselves) and an index from that form to the last position.
struct Side {
    std::vector<std::string> names;
    std::unordered_map<std::string_view, std::size_t> index;
    std::vector<std::string> keys;  // folded keys by position, only when needed

    void build(const std::vector<FileItem>& items, std::unordered_set<std::string_view>& repeated) {
        names.reserve(items.size());
        for (const FileItem& item : items) names.push_back(filekitcore::unicode::nfc(item.name));
        index.reserve(items.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto [at, inserted] = index.try_emplace(names[i], i);
            if (!inserted) {
                at->second = i;
                repeated.insert(names[i]);
            }
        }
    }
    void computeKeys() {
        keys.reserve(names.size());
        for (const std::string& name : names) keys.push_back(fileops::Preflight::folded(name));
    }
    std::optional<std::size_t> find(std::string_view name) const {
        auto found = index.find(name);
        if (found == index.end()) return std::nullopt;
        return found->second;
    }
};

// The keys that occur more than once.
std::unordered_set<std::string_view> collisions(const std::vector<std::string>& keys) {
    std::unordered_set<std::string_view> seen;
    std::unordered_set<std::string_view> twice;
    seen.reserve(keys.size());
    for (const std::string& key : keys)
        if (!seen.insert(key).second) twice.insert(key);
    return twice;
}

}  // namespace

std::vector<PairedNames> ComparePairing::pair(const std::vector<FileItem>& left, const std::vector<FileItem>& right,
                                              bool leftFolds, bool rightFolds) {
    Side l;
    Side r;
    std::unordered_set<std::string_view> repeated;
    l.build(left, repeated);
    r.build(right, repeated);

    std::vector<bool> leftConflict(left.size(), false);
    std::vector<bool> rightConflict(right.size(), false);
    if (leftFolds || rightFolds || !repeated.empty()) {
        l.computeKeys();
        r.computeKeys();
        const auto leftTwins = collisions(l.keys);
        const auto rightTwins = collisions(r.keys);
        std::unordered_set<std::string_view> conflictKeys;
        const bool foldMatching = (leftFolds && leftTwins.empty()) || (rightFolds && rightTwins.empty());
        if (foldMatching) {
            conflictKeys.insert(leftTwins.begin(), leftTwins.end());
            conflictKeys.insert(rightTwins.begin(), rightTwins.end());
            std::unordered_set<std::string_view> unmatchedLeft;
            for (std::size_t i = 0; i < l.names.size(); ++i)
                if (!r.find(l.names[i])) unmatchedLeft.insert(l.keys[i]);
            for (std::size_t j = 0; j < r.names.size(); ++j)
                if (!l.find(r.names[j]) && unmatchedLeft.contains(r.keys[j])) conflictKeys.insert(r.keys[j]);
        }
        for (std::size_t i = 0; i < l.names.size(); ++i)
            if (repeated.contains(l.names[i])) conflictKeys.insert(l.keys[i]);
        for (std::size_t j = 0; j < r.names.size(); ++j)
            if (repeated.contains(r.names[j])) conflictKeys.insert(r.keys[j]);
        if (!conflictKeys.empty()) {
            for (std::size_t i = 0; i < l.keys.size(); ++i) leftConflict[i] = conflictKeys.contains(l.keys[i]);
            for (std::size_t j = 0; j < r.keys.size(); ++j) rightConflict[j] = conflictKeys.contains(r.keys[j]);
        }
    }

    std::vector<PairedNames> out;
    out.reserve(left.size() + right.size());
    std::vector<bool> used(right.size(), false);
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (leftConflict[i]) {
            out.push_back({left[i], std::nullopt, true});
            continue;
        }
        const std::optional<std::size_t> partner = r.find(l.names[i]);
        if (partner && !rightConflict[*partner]) {
            used[*partner] = true;
            out.push_back({left[i], right[*partner], false});
        } else {
            out.push_back({left[i], std::nullopt, false});
        }
    }
    for (std::size_t j = 0; j < right.size(); ++j)
        if (!used[j]) out.push_back({std::nullopt, right[j], rightConflict[j]});
    return out;
}

}  // namespace zorvik::commands

std::size_t std::hash<zorvik::commands::PairedNames>::operator()(const zorvik::commands::PairedNames& p) const noexcept {
    std::size_t h = 0;
    zorvik::filekitcore::hashField(h, p.left);
    zorvik::filekitcore::hashField(h, p.right);
    zorvik::filekitcore::hashField(h, p.conflict);
    return h;
}
