#include "BatchRename/RenamePlanner.h"

#include "BatchRename/PatternParser.h"
#include "BatchRename/PatternRenderer.h"

#include "FileKitCore/Text/EntryNameRules.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>

namespace zorvik::batchrename {

namespace {

using filekitcore::EntryNameRules;
using filekitcore::FSPath;
using Kind = RenamePlan::Status::Kind;
using Reason = RenamePlan::Reason;
using Status = RenamePlan::Status;

constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

// The verdict of the name rules, or none when the name may be used.
std::optional<Reason> invalidReason(std::string_view name) {
    const bool fits = name.size() <= EntryNameRules::maxNameBytes && EntryNameRules::nameLength(name) <= EntryNameRules::maxNameLength;
    if (EntryNameRules::isTraversalSafe(name) && fits) {
        if (EntryNameRules::isInternalName(name)) return Reason::internalName;
        return std::nullopt;
    }
    if (name.empty()) return Reason::empty;
    if (name.find('/') != std::string_view::npos) return Reason::separator;
    if (name.find('\0') != std::string_view::npos) return Reason::nul;
    if (name == "." || name == "..") return Reason::dotOrDotDot;
    return Reason::tooLong;
}

// The first of at most three drawn names that the folder's listing does not hold.
std::optional<std::string> freeIntermediateName(const FolderNames* listing,
                                                const std::function<std::string()>& drawing) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string candidate = drawing();
        if (listing == nullptr || !listing->contains(candidate)) return candidate;
    }
    return std::nullopt;
}

struct FolderSteps {
    std::vector<RenamePlan::Step> steps;
    std::optional<std::size_t> unavailable;
};

// The order of one folder's renames: rows that wait for nobody, then those that take the names
// they gave up (breadth first), then each remaining cycle from its first row, broken through one
// intermediate name.
FolderSteps stepsForFolder(const std::vector<std::size_t>& changing, const std::vector<RenameInput>& inputs,
                           const std::vector<FSPath>& folderOf, const std::vector<std::string>& newNames,
                           const std::vector<std::size_t>& dependsOn, const FolderNames* listing,
                           const std::function<std::string()>& intermediateName) {
    FolderSteps out;
    const std::size_t count = changing.size();
    if (count == 0) return out;
    std::unordered_map<std::size_t, std::size_t> local;
    local.reserve(count);
    for (std::size_t i = 0; i < count; ++i) local.emplace(changing[i], i);
    std::vector<bool> waits(count, false);
    std::vector<std::size_t> follower(count, none);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t holder = dependsOn[changing[i]];
        if (holder == none) continue;
        const auto it = local.find(holder);
        if (it == local.end()) continue;
        waits[i] = true;
        follower[it->second] = i;
    }
    std::vector<bool> done(count, false);
    std::vector<std::optional<FSPath>> currentPath(count);
    std::size_t remaining = count;
    std::size_t scan = 0;
    std::vector<std::size_t> queue;
    queue.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        if (!waits[i]) queue.push_back(i);
    out.steps.reserve(count);
    std::size_t front = 0;
    for (;;) {
        for (; front < queue.size(); ++front) {
            const std::size_t i = queue[front];
            if (done[i]) continue;
            const std::size_t row = changing[i];
            out.steps.push_back({currentPath[i] ? *currentPath[i] : inputs[row].path,
                                 folderOf[row].appending(newNames[row]), false});
            done[i] = true;
            --remaining;
            if (follower[i] != none && !done[follower[i]]) queue.push_back(follower[i]);
        }
        if (remaining == 0) return out;
        while (scan < count && (done[scan] || currentPath[scan])) ++scan;
        if (scan == count) return out;
        const std::size_t i = scan;
        const std::size_t row = changing[i];
        auto name = freeIntermediateName(listing, intermediateName);
        if (!name) {
            out.unavailable = row;
            return out;
        }
        FSPath aside = folderOf[row].appending(std::move(*name));
        out.steps.push_back({inputs[row].path, aside, true});
        currentPath[i] = std::move(aside);
        if (follower[i] != none && !done[follower[i]]) queue.push_back(follower[i]);
    }
}

}  // namespace

const RenamePlan& RenamePlanner::abandoned() {
    static const RenamePlan plan;
    return plan;
}

RenamePlan RenamePlanner::plan(const std::vector<RenameInput>& inputs, const CompiledRule& rule,
                               const ManualNames& manualNames, const Folders& folders,
                               const std::function<std::string()>& intermediateName,
                               const std::function<bool()>& isCancelled) {
    const std::size_t count = inputs.size();
    const std::vector<PatternToken> nameTokens = PatternParser::parse(rule.rule().namePattern);
    const std::vector<PatternToken> extensionTokens = PatternParser::parse(rule.rule().extensionPattern);
    FormatterCache cache;
    const filekitcore::Regex::StopProbe stop = isCancelled ? isCancelled : filekitcore::Regex::StopProbe{};

    std::vector<std::string> currentNames;
    std::vector<FSPath> folderOf;
    std::vector<std::string> newNames;
    std::vector<bool> hasUnknown;
    std::vector<bool> isManual;
    currentNames.reserve(count);
    folderOf.reserve(count);
    newNames.reserve(count);
    hasUnknown.reserve(count);
    isManual.reserve(count);

    // New names, in input order; the only point at which a cancellation is answered.
    for (std::size_t i = 0; i < count; ++i) {
        if (isCancelled && isCancelled()) return abandoned();
        const RenameInput& input = inputs[i];
        currentNames.push_back(input.name());
        folderOf.push_back(input.folder());
        const auto typed = manualNames.empty() ? manualNames.end() : manualNames.find(input.path);
        if (typed != manualNames.end()) {
            newNames.push_back(typed->second);
            hasUnknown.push_back(false);
            isManual.push_back(true);
            continue;
        }
        const std::string parent = folderOf.back().lastComponent().value_or(std::string());
        const PatternRenderer::Entry entry{currentNames.back(), input.kind, parent, input.modified,
                                           static_cast<std::int64_t>(i)};
        auto rendered = PatternRenderer::newName(entry, nameTokens, extensionTokens, rule, cache, stop);
        if (!rendered) return abandoned();
        newNames.push_back(std::move(rendered->text));
        hasUnknown.push_back(rendered->hasUnknown);
        isManual.push_back(false);
    }

    // The folders, in the order of their first rows, then deepest first.
    struct Folder {
        std::size_t depth = 0;
        const FolderNames* listing = nullptr;
        std::vector<std::size_t> rows;
    };
    std::vector<Folder> byFirstRow;
    ExactPathMap<std::size_t> folderIndex;
    std::vector<std::size_t> folderOfRow(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto [it, added] = folderIndex.try_emplace(folderOf[i], byFirstRow.size());
        if (added) {
            const auto listing = folders.find(folderOf[i]);
            byFirstRow.push_back({folderOf[i].components().size(),
                                  listing == folders.end() ? nullptr : &listing->second, {}});
        }
        folderOfRow[i] = it->second;
        byFirstRow[it->second].rows.push_back(i);
    }

    // Names are bytes: on a folder that does not fold case only the exact spelling is the same
    // name; on one that folds case, canonically equivalent spellings are.
    const auto sameName = [](const FolderNames* listing, std::string_view a, std::string_view b) {
        if (listing != nullptr && listing->foldsCase()) return filekitcore::unicode::canonicallyEqual(a, b);
        return a == b;
    };

    // Checks of each new name.
    std::vector<std::optional<Status>> status(count);
    for (std::size_t i = 0; i < count; ++i) {
        const FolderNames* listing = byFirstRow[folderOfRow[i]].listing;
        if (sameName(listing, newNames[i], currentNames[i])) {
            status[i] = Status::of(Kind::unchanged);
        } else if (const auto reason = invalidReason(newNames[i])) {
            status[i] = Status::invalid(*reason);
        }
    }

    std::vector<Folder> sorted = std::move(byFirstRow);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Folder& a, const Folder& b) { return a.depth > b.depth; });

    // Conflicts, folder by folder.
    std::vector<std::size_t> dependsOn(count, none);
    const auto passed = [&](std::size_t row) { return isManual[row] ? Status::of(Kind::manual) : Status::of(Kind::ok); };
    for (const Folder& folder : sorted) {
        std::vector<std::size_t> pending;
        for (std::size_t row : folder.rows)
            if (!status[row]) pending.push_back(row);
        if (folder.listing == nullptr) {
            for (std::size_t row : pending) status[row] = Status::of(Kind::folderUnreadable);
            continue;
        }
        const bool folds = folder.listing->foldsCase();
        const auto key = [folds](const std::string& name) { return folds ? FolderNames::folded(name) : name; };
        std::unordered_map<std::string, std::size_t> holderOf;
        std::unordered_map<std::string, std::size_t> wanted;
        std::vector<std::string> newKeys;
        holderOf.reserve(pending.size());
        wanted.reserve(pending.size());
        newKeys.reserve(pending.size());
        for (std::size_t row : pending) {
            holderOf.insert_or_assign(key(currentNames[row]), row);
            newKeys.push_back(key(newNames[row]));
            ++wanted[newKeys.back()];
        }
        for (std::size_t p = 0; p < pending.size(); ++p)
            if (wanted[newKeys[p]] >= 2) status[pending[p]] = Status::of(Kind::collidesInternal);
        for (std::size_t p = 0; p < pending.size(); ++p) {
            const std::size_t row = pending[p];
            if (status[row]) continue;
            const auto holder = holderOf.find(newKeys[p]);
            if (holder != holderOf.end() && holder->second == row) {
                status[row] = passed(row);
            } else if (holder != holderOf.end()) {
                status[row] = isManual[row] ? Status::of(Kind::manual) : Status::of(Kind::chain);
                dependsOn[row] = holder->second;
            } else if (folds ? folder.listing->foldedNames().contains(newKeys[p])
                             : folder.listing->names().contains(newNames[row])) {
                status[row] = Status::of(Kind::collidesExternal);
            } else {
                status[row] = passed(row);
            }
        }
    }

    RenamePlan plan;
    for (const Folder& folder : sorted)
        if (folder.listing != nullptr && !folder.listing->isComplete()) plan.hasIncompleteFolder = true;

    // Steps, when nothing blocks and something changes.
    std::size_t blocking = 0;
    std::size_t changing = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (status[i]->isBlocking()) ++blocking;
        if (status[i]->isChanging()) ++changing;
    }
    if (blocking == 0 && changing > 0) {
        std::vector<std::size_t> unavailable;
        for (const Folder& folder : sorted) {
            std::vector<std::size_t> rows;
            for (std::size_t row : folder.rows)
                if (status[row]->kind != Kind::unchanged) rows.push_back(row);
            FolderSteps steps = stepsForFolder(rows, inputs, folderOf, newNames, dependsOn, folder.listing, intermediateName);
            if (steps.unavailable) unavailable.push_back(*steps.unavailable);
            plan.steps.insert(plan.steps.end(), std::make_move_iterator(steps.steps.begin()),
                              std::make_move_iterator(steps.steps.end()));
        }
        if (unavailable.empty()) {
            plan.canStart = true;
        } else {
            for (std::size_t row : unavailable) status[row] = Status::invalid(Reason::intermediateUnavailable);
            plan.steps.clear();
        }
    }

    plan.rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        plan.rows.push_back({inputs[i], std::move(newNames[i]), *status[i], static_cast<bool>(hasUnknown[i])});
    return plan;
}

}  // namespace zorvik::batchrename
