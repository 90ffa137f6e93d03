#pragma once
// The model behind one conflict question: the open conflicts grouped into one section per kind,
// the verdicts offered for a whole kind and for each row, the recommendation, the user's choices
// per kind and per row, the completeness test, the questions a running job met, and every text
// of the sheet. Its titles also serve the settings and the job summary. Main thread only;
// observers hear which observed field changed, and storing an equal value tells nobody.

#include "Commands/DialogRequests.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Operations/Conflict.h"
#include "FileKitCore/Operations/ConflictKind.h"
#include "FileKitCore/Operations/UndoTier.h"
#include "FileKitCore/Operations/Verdict.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"
#include "FileOps/Planning/AttentionReason.h"
#include "FileOps/Planning/OperationPlan.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace zorvik::commands {

struct OperationDefaults;

class ConflictSheetModel {
public:
    enum class Change : std::uint8_t { attention, perKind, perRow, unattended };

    // A row's own choice: an explicit verdict, a typed name, or following the kind's verdict.
    struct RowChoice {
        struct Rename {
            std::string name;
            bool operator==(const Rename&) const = default;
        };
        struct Inherit {
            bool operator==(const Inherit&) const = default;
        };
        std::variant<filekitcore::Verdict, Rename, Inherit> value;

        static RowChoice verdict(filekitcore::Verdict v) { return {std::move(v)}; }
        static RowChoice rename(std::string name) { return {Rename{std::move(name)}}; }
        static RowChoice inherit() { return {Inherit{}}; }

        const filekitcore::Verdict* verdictValue() const { return std::get_if<filekitcore::Verdict>(&value); }
        const std::string* renameName() const {
            const auto* r = std::get_if<Rename>(&value);
            return r ? &r->name : nullptr;
        }
        bool isInherit() const { return std::holds_alternative<Inherit>(value); }

        bool operator==(const RowChoice&) const = default;
    };

    struct Row {
        filekitcore::Conflict id;
        filekitcore::ConflictKind kind;
        std::string sourceName;
        std::string sourceParent;  // the source's parent written out; empty without one
        std::string targetName;
        std::optional<std::string> detail;
        std::optional<filekitcore::FileKind> sourceKind;  // as planned, when known
        std::vector<filekitcore::Verdict> offered;        // in display order
        bool operator==(const Row&) const = default;
    };

    struct Section {
        filekitcore::ConflictKind id;
        std::string title;
        std::string explanation;
        filekitcore::Verdict recommendation = filekitcore::Verdict::skip();
        std::optional<std::string> note;
        std::vector<Row> rows;  // in request order
        std::vector<filekitcore::Verdict> offeredForAll;
        bool operator==(const Section&) const = default;
    };

    struct AttentionRow {
        filekitcore::FSPath id;  // the item's source path
        std::string sourceName;
        std::string targetName;
        std::string reasonText;
        bool retry = true;
        bool operator==(const AttentionRow&) const = default;
    };

    // Why a row is not settled.
    struct OpenReason {
        enum class Kind : std::uint8_t { kindVerdictNotApplicable, nothingChosenForKind };
        Kind kind = Kind::nothingChosenForKind;
        std::optional<filekitcore::Verdict> verdict;  // kindVerdictNotApplicable: the kind's verdict

        static OpenReason kindVerdictNotApplicable(filekitcore::Verdict v) {
            return {Kind::kindVerdictNotApplicable, std::move(v)};
        }
        static OpenReason nothingChosenForKind() { return {Kind::nothingChosenForKind, std::nullopt}; }
        bool operator==(const OpenReason&) const = default;
    };

    // Of the defaults only the presets are read.
    ConflictSheetModel(const ConflictRequest& request, const OperationDefaults& defaults);
    ConflictSheetModel(const ConflictSheetModel&) = delete;
    ConflictSheetModel& operator=(const ConflictSheetModel&) = delete;

    [[nodiscard]] filekitcore::Subscription observe(std::function<void(Change)> handler);

    const std::optional<fileops::OperationKind>& operation() const { return operation_; }
    const std::vector<Section>& sections() const { return sections_; }
    filekitcore::UndoTier tier() const { return tier_; }
    const std::vector<ConflictNotice>& notices() const { return notices_; }

    // Observed fields; the sheet writes them directly.
    const std::vector<AttentionRow>& attention() const { return attention_; }
    void setAttention(std::vector<AttentionRow> rows);
    // Sets the retry flag of the attention row with that source path.
    void setRetry(const filekitcore::FSPath& id, bool retry);
    const std::unordered_map<filekitcore::ConflictKind, filekitcore::Verdict>& perKind() const { return perKind_; }
    void setPerKind(std::unordered_map<filekitcore::ConflictKind, filekitcore::Verdict> perKind);
    // A verdict for the kind, or none to take the kind's verdict away.
    void setKindVerdict(filekitcore::ConflictKind kind, std::optional<filekitcore::Verdict> verdict);
    const std::unordered_map<filekitcore::Conflict, RowChoice>& perRow() const { return perRow_; }
    void setPerRow(std::unordered_map<filekitcore::Conflict, RowChoice> perRow);
    void setRowChoice(const filekitcore::Conflict& conflict, RowChoice choice);
    bool unattended() const { return unattended_; }

    // For the whole kind when `applyToWholeKind` and the kind offers the verdict for all (the row
    // then follows the kind); for the row alone otherwise.
    void chooseRow(const filekitcore::Conflict& conflict, const filekitcore::Verdict& verdict, bool applyToWholeKind);
    // Fills every open choice the unattended way and marks the answer unattended.
    void chooseUnattended();

    std::optional<filekitcore::Verdict> effectiveVerdict(const Row& row) const;
    // None when the row is settled.
    std::optional<OpenReason> openReason(const Row& row) const;
    // Every row of every section settled, typed names usable; attention rows play no part.
    bool isComplete() const;
    // Always resolved: the kind verdicts, the row choices that differ from their kind's verdict,
    // the attention rows to retry and whether the answer was made unattended.
    ConflictAnswer answer() const;

    // The sheet's undo line.
    std::string tierText() const;
    // One sentence per notice, in order.
    std::vector<std::string> noticeTexts() const;

    // Verdicts never preselected for a kind, whatever the presets say.
    static bool isNeverPreselected(const filekitcore::Verdict& verdict);
    // The built-in recommendation of a kind.
    static filekitcore::Verdict builtInRecommendation(filekitcore::ConflictKind kind);
    // Traversal-safe, at most 255 UTF-16 code units and 255 UTF-8 bytes, and not one of the
    // application's own hidden names.
    static bool isUsableRenameName(std::string_view name);
    static std::string kindTitle(filekitcore::ConflictKind kind);
    static std::string explanation(filekitcore::ConflictKind kind);
    static std::string reasonText(const fileops::AttentionReason& reason);
    static std::string verdictTitle(const filekitcore::Verdict& verdict, filekitcore::ConflictKind kind);
    static std::string retryTitle();
    // The line under a section whose kind offers skipping identical files.
    static std::string identicalNote();
    // The anchor of the kind's section in the help: the kind's case name.
    static std::string helpAnchor(filekitcore::ConflictKind kind);

private:
    void tell(Change change);
    bool isSettled(const Row& row) const;

    std::optional<fileops::OperationKind> operation_;
    std::vector<Section> sections_;
    std::vector<AttentionRow> attention_;
    std::unordered_map<filekitcore::ConflictKind, filekitcore::Verdict> perKind_;
    std::unordered_map<filekitcore::Conflict, RowChoice> perRow_;
    filekitcore::UndoTier tier_ = filekitcore::UndoTier::none;
    bool unattended_ = false;
    std::vector<ConflictNotice> notices_;
    filekitcore::Observable<Change> changes_;
};

}  // namespace zorvik::commands
