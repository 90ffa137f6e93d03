#include "Commands/Jobs/ConflictSheetModel.h"

#include "Commands/Localization.h"
#include "Commands/OperationDefaults.h"
#include "Commands/Undo/UndoMenuTitle.h"
#include "FileKitCore/Text/EntryNameRules.h"

#include <algorithm>

namespace zorvik::commands {

using filekitcore::Conflict;
using filekitcore::ConflictKind;
using filekitcore::FileKind;
using filekitcore::FSPath;
using filekitcore::Verdict;
using VK = filekitcore::Verdict::Kind;

namespace {

std::string displayName(const FSPath& path) {
    if (auto last = path.lastComponent()) return *last;
    return path.posix();
}

bool isOrdinary(const Verdict& v) {
    return v.kind() != VK::cancel && v.kind() != VK::retry && v.kind() != VK::rename;
}

bool contains(const std::vector<Verdict>& list, VK kind) {
    return std::ranges::any_of(list, [kind](const Verdict& v) { return v.kind() == kind; });
}

// Whether the list offers the verdict: by case alone for a rename, whatever its name.
bool offers(const std::vector<Verdict>& list, const Verdict& verdict) {
    if (verdict.kind() == VK::rename) return contains(list, VK::rename);
    return std::ranges::find(list, verdict) != list.end();
}

Verdict recommendation(ConflictKind kind, const OperationDefaults& defaults) {
    auto preset = defaults.presets.find(kind);
    if (preset != defaults.presets.end()) {
        const Verdict& v = preset->second;
        if (isOrdinary(v) && !ConflictSheetModel::isNeverPreselected(v) && v.isOffered(kind)) return v;
    }
    return ConflictSheetModel::builtInRecommendation(kind);
}

ConflictSheetModel::Row makeRow(const Conflict& conflict, const std::optional<fileops::OperationPlan>& plan,
                                const std::unordered_map<ConflictKind, std::vector<Verdict>>& offeredPerRow) {
    ConflictSheetModel::Row row{conflict, conflict.kind, displayName(conflict.source), "",
                                displayName(conflict.plannedTarget), conflict.detail, std::nullopt, {}};
    if (auto parent = conflict.source.parent()) row.sourceParent = parent->posix();
    if (conflict.kind != ConflictKind::metadataLoss && conflict.kind != ConflictKind::sourceIncomplete && plan) {
        if (const auto* planned = plan->row(conflict.source, fileops::PlannedAction::Form::needsAttention)) {
            row.sourceKind = planned->source.item.kind;
        }
    }
    auto own = offeredPerRow.find(conflict.kind);
    row.offered = own != offeredPerRow.end() ? own->second : Verdict::offered(conflict.kind);
    const bool notAFile = row.sourceKind && *row.sourceKind != FileKind::file;
    std::erase_if(row.offered, [notAFile](const Verdict& v) {
        if (v.kind() == VK::cancel) return true;
        return notAFile && (v.kind() == VK::replace || v.kind() == VK::overwriteWhenOlder ||
                            v.kind() == VK::skipIdentical);
    });
    return row;
}

}  // namespace

ConflictSheetModel::ConflictSheetModel(const ConflictRequest& request, const OperationDefaults& defaults)
    : tier_(request.tier), notices_(request.notices) {
    if (request.plan) operation_ = request.plan->operation;

    std::vector<ConflictKind> order;
    std::unordered_map<ConflictKind, std::vector<Row>> rowsByKind;
    for (const Conflict& conflict : request.open) {
        if (!rowsByKind.contains(conflict.kind)) order.push_back(conflict.kind);
        rowsByKind[conflict.kind].push_back(makeRow(conflict, request.plan, request.offeredPerRow));
    }

    for (ConflictKind kind : order) {
        Section section{kind, kindTitle(kind), explanation(kind), recommendation(kind, defaults), std::nullopt,
                        std::move(rowsByKind[kind]), {}};
        auto given = request.offeredPerKind.find(kind);
        if (given != request.offeredPerKind.end()) {
            section.offeredForAll = given->second;
        } else {
            for (const Verdict& v : Verdict::offered(kind)) {
                if (isOrdinary(v)) section.offeredForAll.push_back(v);
            }
        }
        if (contains(section.offeredForAll, VK::skipIdentical)) section.note = identicalNote();
        if (offers(section.offeredForAll, section.recommendation)) {
            perKind_.insert_or_assign(kind, section.recommendation);
        } else if (contains(section.offeredForAll, VK::skip)) {
            perKind_.insert_or_assign(kind, Verdict::skip());
        }
        sections_.push_back(std::move(section));
    }

    for (const AttentionItem& item : request.attention) {
        attention_.push_back(
            AttentionRow{item.source, displayName(item.source), displayName(item.target), reasonText(item.reason), true});
    }
}

filekitcore::Subscription ConflictSheetModel::observe(std::function<void(Change)> handler) {
    return changes_.subscribe(std::move(handler));
}

void ConflictSheetModel::tell(Change change) { changes_.notify(change); }

void ConflictSheetModel::setAttention(std::vector<AttentionRow> rows) {
    if (rows == attention_) return;
    attention_ = std::move(rows);
    tell(Change::attention);
}

void ConflictSheetModel::setRetry(const FSPath& id, bool retry) {
    auto it = std::ranges::find_if(attention_, [&id](const AttentionRow& r) { return r.id == id; });
    if (it == attention_.end() || it->retry == retry) return;
    it->retry = retry;
    tell(Change::attention);
}

void ConflictSheetModel::setPerKind(std::unordered_map<ConflictKind, Verdict> perKind) {
    if (perKind == perKind_) return;
    perKind_ = std::move(perKind);
    tell(Change::perKind);
}

void ConflictSheetModel::setKindVerdict(ConflictKind kind, std::optional<Verdict> verdict) {
    auto next = perKind_;
    if (verdict) {
        next.insert_or_assign(kind, std::move(*verdict));
    } else {
        next.erase(kind);
    }
    setPerKind(std::move(next));
}

void ConflictSheetModel::setPerRow(std::unordered_map<Conflict, RowChoice> perRow) {
    if (perRow == perRow_) return;
    perRow_ = std::move(perRow);
    tell(Change::perRow);
}

void ConflictSheetModel::setRowChoice(const Conflict& conflict, RowChoice choice) {
    auto next = perRow_;
    next.insert_or_assign(conflict, std::move(choice));
    setPerRow(std::move(next));
}

void ConflictSheetModel::chooseRow(const Conflict& conflict, const Verdict& verdict, bool applyToWholeKind) {
    if (applyToWholeKind) {
        auto section = std::ranges::find_if(sections_, [&](const Section& s) { return s.id == conflict.kind; });
        if (section != sections_.end() && offers(section->offeredForAll, verdict)) {
            setKindVerdict(conflict.kind, verdict);
            setRowChoice(conflict, RowChoice::inherit());
            return;
        }
    }
    setRowChoice(conflict,
                 verdict.kind() == VK::rename ? RowChoice::rename(verdict.newName()) : RowChoice::verdict(verdict));
}

void ConflictSheetModel::chooseUnattended() {
    auto kinds = perKind_;
    for (const Section& section : sections_) {
        if (offers(section.offeredForAll, section.recommendation)) {
            kinds.insert_or_assign(section.id, section.recommendation);
        } else if (contains(section.offeredForAll, VK::skip)) {
            kinds.insert_or_assign(section.id, Verdict::skip());
        }
    }
    auto rows = perRow_;
    for (const Section& section : sections_) {
        for (const Row& row : section.rows) {
            auto own = rows.find(row.id);
            if (own != rows.end() && !own->second.isInherit()) continue;
            auto kindVerdict = kinds.find(row.kind);
            if (kindVerdict != kinds.end() && offers(row.offered, kindVerdict->second)) continue;
            if (contains(row.offered, VK::skip)) {
                rows.insert_or_assign(row.id, RowChoice::verdict(Verdict::skip()));
            } else if (auto first = std::ranges::find_if(row.offered, isOrdinary); first != row.offered.end()) {
                rows.insert_or_assign(row.id, RowChoice::verdict(*first));
            }
        }
    }
    setPerKind(std::move(kinds));
    setPerRow(std::move(rows));
    if (!unattended_) {
        unattended_ = true;
        tell(Change::unattended);
    }
}

std::optional<Verdict> ConflictSheetModel::effectiveVerdict(const Row& row) const {
    auto own = perRow_.find(row.id);
    if (own != perRow_.end()) {
        if (const Verdict* v = own->second.verdictValue()) return *v;
        if (const std::string* name = own->second.renameName()) return Verdict::rename(*name);
    }
    auto kindVerdict = perKind_.find(row.kind);
    if (kindVerdict != perKind_.end() && offers(row.offered, kindVerdict->second)) return kindVerdict->second;
    return std::nullopt;
}

std::optional<ConflictSheetModel::OpenReason> ConflictSheetModel::openReason(const Row& row) const {
    auto own = perRow_.find(row.id);
    if (own != perRow_.end() && !own->second.isInherit()) return std::nullopt;
    auto kindVerdict = perKind_.find(row.kind);
    if (kindVerdict != perKind_.end()) {
        if (offers(row.offered, kindVerdict->second)) return std::nullopt;
        return OpenReason::kindVerdictNotApplicable(kindVerdict->second);
    }
    return OpenReason::nothingChosenForKind();
}

bool ConflictSheetModel::isSettled(const Row& row) const {
    auto own = perRow_.find(row.id);
    if (own != perRow_.end()) {
        if (const Verdict* v = own->second.verdictValue()) {
            return v->kind() != VK::rename || isUsableRenameName(v->newName());
        }
        if (const std::string* name = own->second.renameName()) return isUsableRenameName(*name);
    }
    auto kindVerdict = perKind_.find(row.kind);
    if (kindVerdict == perKind_.end()) return false;
    const Verdict& v = kindVerdict->second;
    if (v.kind() == VK::rename) return contains(row.offered, VK::rename) && isUsableRenameName(v.newName());
    return std::ranges::find(row.offered, v) != row.offered.end();
}

bool ConflictSheetModel::isComplete() const {
    return std::ranges::all_of(sections_, [this](const Section& section) {
        return std::ranges::all_of(section.rows, [this](const Row& row) { return isSettled(row); });
    });
}

ConflictAnswer ConflictSheetModel::answer() const {
    ConflictAnswer::Resolved resolved;
    resolved.perKind = perKind_;
    for (const Section& section : sections_) {
        for (const Row& row : section.rows) {
            auto own = perRow_.find(row.id);
            if (own == perRow_.end()) continue;
            if (const Verdict* v = own->second.verdictValue()) {
                auto kindVerdict = perKind_.find(row.kind);
                if (kindVerdict != perKind_.end() && kindVerdict->second == *v) continue;
                resolved.perRow.insert_or_assign(row.id, *v);
            } else if (const std::string* name = own->second.renameName()) {
                resolved.perRow.insert_or_assign(row.id, Verdict::rename(*name));
            }
        }
    }
    for (const AttentionRow& row : attention_) {
        if (row.retry) resolved.retryAttention.insert(row.id);
    }
    resolved.unattended = unattended_;
    return ConflictAnswer{std::move(resolved)};
}

std::string ConflictSheetModel::tierText() const {
    const bool wholeSeconds = std::ranges::find(notices_, ConflictNotice::timesInWholeSeconds) != notices_.end();
    if (wholeSeconds && tier_ == filekitcore::UndoTier::none && operation_ == fileops::OperationKind::move) {
        return localized("Verschieben lässt sich nicht rückgängig machen");
    }
    if (wholeSeconds && tier_ == filekitcore::UndoTier::conditional) return localized("nur neu angelegte Kopien");
    return UndoMenuTitle::tierText(tier_);
}

std::vector<std::string> ConflictSheetModel::noticeTexts() const {
    std::vector<std::string> texts;
    for (ConflictNotice notice : notices_) {
        switch (notice) {
            case ConflictNotice::overwriteRefused:
                texts.push_back(localized(
                    "Dieser Server kann Dateien nicht sicher ersetzen (posix-rename@openssh.com fehlt). Vorhandene "
                    "Dateien bleiben unverändert; neue Dateien werden kopiert."));
                break;
            case ConflictNotice::timesInWholeSeconds:
                texts.push_back(localized("Zeiten vergleicht Zorvik hier auf ganze Sekunden mit 2 s Spielraum, "
                                          "weil SFTP keine Bruchteile überträgt."));
                break;
        }
    }
    return texts;
}

bool ConflictSheetModel::isNeverPreselected(const Verdict& verdict) {
    return verdict.kind() == VK::replace || verdict.kind() == VK::merge || verdict.kind() == VK::overwriteWhenOlder;
}

Verdict ConflictSheetModel::builtInRecommendation(ConflictKind kind) {
    switch (kind) {
        case ConflictKind::identicalFile: return Verdict::skipIdentical();
        case ConflictKind::invalidCharacter: return Verdict::replaceInvalidChars();
        case ConflictKind::metadataLoss: return Verdict::replace();
        default: return Verdict::skip();
    }
}

bool ConflictSheetModel::isUsableRenameName(std::string_view name) {
    return filekitcore::EntryNameRules::isValidEntryName(name) && !filekitcore::EntryNameRules::isInternalName(name);
}

std::string ConflictSheetModel::kindTitle(ConflictKind kind) {
    switch (kind) {
        case ConflictKind::fileCollision: return localized("Datei existiert bereits");
        case ConflictKind::directoryCollision: return localized("Ordner existiert bereits");
        case ConflictKind::caseFoldCollision: return localized("Schreibweise kollidiert");
        case ConflictKind::normalizationFoldCollision: return localized("Normalisierung kollidiert");
        case ConflictKind::sourceInternalCollision: return localized("Zwei Quellen ergeben denselben Namen");
        case ConflictKind::identicalFile: return localized("Identische Datei");
        case ConflictKind::sameFile: return localized("Quelle und Ziel sind dieselbe Datei");
        case ConflictKind::nameTooLong: return localized("Name zu lang");
        case ConflictKind::pathTooLong: return localized("Pfad zu lang");
        case ConflictKind::invalidCharacter: return localized("Ungültiges Zeichen");
        case ConflictKind::metadataLoss: return localized("Metadatenverlust");
        case ConflictKind::permissionDenied: return localized("Keine Berechtigung");
        case ConflictKind::dataless: return localized("Nicht geladene Cloud-Datei");
        case ConflictKind::sourceIncomplete: return localized("Quelle lückenhaft");
    }
    return {};
}

std::string ConflictSheetModel::explanation(ConflictKind kind) {
    switch (kind) {
        case ConflictKind::fileCollision:
        case ConflictKind::directoryCollision: return localized("Im Ziel liegt schon ein Eintrag mit diesem Namen.");
        case ConflictKind::caseFoldCollision:
        case ConflictKind::normalizationFoldCollision:
            return localized("Im Ziel liegt schon ein Eintrag, der sich nur in Groß-/Kleinschreibung oder "
                             "Schreibweise unterscheidet.");
        case ConflictKind::sourceInternalCollision: return localized("Zwei Quellen ergäben im Ziel denselben Namen.");
        case ConflictKind::identicalFile:
            return localized("Ziel und Quelle haben dieselbe Größe und dasselbe Änderungsdatum.");
        case ConflictKind::sameFile: return localized("Quelle und Ziel sind dieselbe Datei.");
        case ConflictKind::nameTooLong: return localized("Das Ziel erlaubt keinen so langen Namen.");
        case ConflictKind::pathTooLong: return localized("Das Ziel erlaubt keinen so langen Pfad.");
        case ConflictKind::invalidCharacter: return localized("Das Zieldateisystem erlaubt dieses Zeichen nicht.");
        case ConflictKind::metadataLoss:
            return localized("Das Ziel (z. B. exFAT) speichert keine Rechte und Zusatzattribute. Die Datei wird "
                             "kopiert, die Metadaten gehen verloren.");
        case ConflictKind::permissionDenied: return localized("Zorvik darf hier nicht schreiben.");
        case ConflictKind::dataless: return localized("Die Datei liegt nur in der Cloud und ist nicht geladen.");
        case ConflictKind::sourceIncomplete: return localized("Die Quelle ließ sich nicht vollständig lesen.");
    }
    return {};
}

std::string ConflictSheetModel::reasonText(const fileops::AttentionReason& reason) {
    using RK = fileops::AttentionReason::Kind;
    switch (reason.kind) {
        case RK::planned:
            if (reason.conflict) return kindTitle(*reason.conflict);
            break;
        case RK::sourceChanged: return localized("Quelle hat sich verändert");
        case RK::directoryNotEmpty: return localized("Ordner ist nicht leer");
        case RK::undetermined: break;
    }
    return localized("Unklar");
}

std::string ConflictSheetModel::verdictTitle(const Verdict& verdict, ConflictKind kind) {
    switch (verdict.kind()) {
        case VK::cancel: return localized("Abbrechen");
        case VK::skip: return localized("Überspringen");
        case VK::replace:
            if (kind == ConflictKind::metadataLoss || kind == ConflictKind::dataless) {
                return localized("Trotzdem kopieren");
            }
            return localized("Ersetzen");
        case VK::merge: return localized("Zusammenführen");
        case VK::autoRename: return localized("Automatisch umbenennen");
        case VK::overwriteWhenOlder: return localized("Älteres ersetzen");
        case VK::skipIdentical: return localized("Identische überspringen");
        case VK::retry: return retryTitle();
        case VK::replaceInvalidChars: return localized("Ungültige Zeichen ersetzen");
        case VK::rename: return localized("Umbenennen…");
    }
    return {};
}

std::string ConflictSheetModel::retryTitle() { return localized("Erneut versuchen"); }

std::string ConflictSheetModel::identicalNote() {
    return localized("Vergleicht Größe und Änderungsdatum, nicht Inhalte.");
}

std::string ConflictSheetModel::helpAnchor(ConflictKind kind) {
    return std::string(filekitcore::conflictKindName(kind));
}

}  // namespace zorvik::commands
