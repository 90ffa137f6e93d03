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

// One side's names: an index from each name, as its bytes, to its last position, the positions
// whose name the side repeats, and the folded keys by position (computed only when needed).
// Names pair by their bytes: a volume that keeps names as bytes holds "über" composed and
// decomposed, or "Readme" and "README", as two files, and pairs them with the same bytes on the
// other side. A listing that repeats a name is flagged. Two spellings of one name on one side
// (composed and decomposed) matter only where a side folds names: that volume would take them
// for one file, so they are flagged there and nowhere else.
struct Side {
    const std::vector<FileItem>* items = nullptr;
    std::unordered_map<std::string_view, std::size_t> index;
    std::vector<bool> repeated;   // the same bytes again
    std::vector<bool> spellings;  // another spelling of a name on this side
    std::vector<std::string> keys;
    bool anyRepeated = false;

    void build(const std::vector<FileItem>& listed) {
        items = &listed;
        repeated.assign(listed.size(), false);
        spellings.assign(listed.size(), false);
        index.reserve(listed.size());
        std::unordered_map<std::string, std::size_t> composed;  // NFC form → first position, non-ASCII only
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const std::string& name = listed[i].name;
            auto [at, inserted] = index.try_emplace(name, i);
            if (!inserted) {
                repeated[at->second] = repeated[i] = true;
                anyRepeated = true;
                at->second = i;
                continue;
            }
            if (filekitcore::unicode::isASCII(name)) continue;
            auto [spelling, fresh] = composed.try_emplace(filekitcore::unicode::nfc(name), i);
            if (!fresh) {
                spellings[spelling->second] = spellings[i] = true;
            }
        }
    }
    void computeKeys() {
        keys.reserve(items->size());
        for (const FileItem& item : *items) keys.push_back(fileops::Preflight::folded(item.name));
    }
    const std::string& name(std::size_t i) const { return (*items)[i].name; }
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
    l.build(left);
    r.build(right);

    std::vector<bool> leftConflict(left.size(), false);
    std::vector<bool> rightConflict(right.size(), false);
    if (leftFolds || rightFolds) {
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
            for (std::size_t i = 0; i < left.size(); ++i)
                if (!r.find(l.name(i))) unmatchedLeft.insert(l.keys[i]);
            for (std::size_t j = 0; j < right.size(); ++j)
                if (!l.find(r.name(j)) && unmatchedLeft.contains(r.keys[j])) conflictKeys.insert(r.keys[j]);
        }
        for (std::size_t i = 0; i < left.size(); ++i)
            if (l.repeated[i] || l.spellings[i]) conflictKeys.insert(l.keys[i]);
        for (std::size_t j = 0; j < right.size(); ++j)
            if (r.repeated[j] || r.spellings[j]) conflictKeys.insert(r.keys[j]);
        if (!conflictKeys.empty()) {
            for (std::size_t i = 0; i < l.keys.size(); ++i) leftConflict[i] = conflictKeys.contains(l.keys[i]);
            for (std::size_t j = 0; j < r.keys.size(); ++j) rightConflict[j] = conflictKeys.contains(r.keys[j]);
        }
    } else if (l.anyRepeated || r.anyRepeated) {
        // Neither side folds: only a name listed twice is in doubt, and only with its own bytes.
        std::unordered_set<std::string_view> conflictNames;
        for (std::size_t i = 0; i < left.size(); ++i)
            if (l.repeated[i]) conflictNames.insert(l.name(i));
        for (std::size_t j = 0; j < right.size(); ++j)
            if (r.repeated[j]) conflictNames.insert(r.name(j));
        for (std::size_t i = 0; i < left.size(); ++i) leftConflict[i] = conflictNames.contains(l.name(i));
        for (std::size_t j = 0; j < right.size(); ++j) rightConflict[j] = conflictNames.contains(r.name(j));
    }

    std::vector<PairedNames> out;
    out.reserve(left.size() + right.size());
    std::vector<bool> used(right.size(), false);
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (leftConflict[i]) {
            out.push_back({left[i], std::nullopt, true});
            continue;
        }
        const std::optional<std::size_t> partner = r.find(l.name(i));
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
