#include "AppShell/Keymap/KeymapEditorRows.h"

#include "Commands/CommandRegistry.h"
#include "Commands/NameCollation.h"
#include "FileKitCore/Text/NamePattern.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"

#include <algorithm>

namespace zorvik::appshell::KeymapEditorRows {

using commands::CommandID;
using commands::KeyChord;
namespace Glyphs = paneui::KeyChordGlyphs;

std::string title(const CommandID& id, const commands::CommandRegistry& registry) {
    if (const commands::Command* command = registry.find(id)) return command->title.resolved();
    return id.rawValue;
}

namespace {

using Findings = std::unordered_map<CommandID, std::vector<KeyChordFinding>>;

KeymapEditorRow row(const CommandID& id, const commands::KeymapDraft& draft, const commands::CommandRegistry& registry,
                    const std::unordered_map<KeyChord, CommandID>& displaced, const KeymapAmbiguities& ambiguities,
                    const std::vector<KeyChordFinding>& houseRule) {
    KeymapEditorRow out;
    out.id = id;
    const std::vector<KeyChord> chords = Glyphs::ordered(draft.effective().chords(id));
    for (const KeyChord& chord : chords)
        if (auto it = displaced.find(chord); it != displaced.end())
            out.hints.push_back(KeymapEditorHint::wasBefore(chord, it->second));
    for (const KeyChord& chord : chords)
        if (ambiguities.contains(chord)) out.hints.push_back(KeymapEditorHint::ambiguous(chord));
    for (const KeyChord& chord : chords) {
        if (draft.preset().command(chord) == id) continue;
        const std::vector<KeyChordFinding> findings = KeyChordPolicy::check(chord, id, draft.effective());
        if (findings.empty()) continue;
        const KeyChordFinding& first = findings.front();
        if (first.kind == KeyChordFinding::Kind::warning) out.hints.push_back(KeymapEditorHint::finding(first));
        else if (first.reason == KeyChordFinding::Reason::reserved)
            out.hints.push_back(KeymapEditorHint::shadowedByMenu(chord));
    }
    for (const KeyChordFinding& finding : houseRule) out.hints.push_back(KeymapEditorHint::finding(finding));
    for (const KeyChord& chord : chords) {
        auto it = ambiguities.find(chord);
        out.keys.push_back({chord, Glyphs::text(chord), it != ambiguities.end() ? it->second : std::vector<CommandID>{}});
    }
    out.title = title(id, registry);
    out.isDefault = draft.isDefault(id);
    return out;
}

bool contains(std::string_view haystack, std::string_view foldedNeedle) {
    return filekitcore::NamePattern::fold(haystack).find(foldedNeedle) != std::string::npos;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    std::string_view out = text.substr(first, last - first + 1);
    // Unicode white space the search field may carry: no-break and line separators.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::string_view s : {"\u00a0", "\u2028", "\u2029", "\u3000", "\u0085"}) {
            if (out.starts_with(s)) out.remove_prefix(s.size()), changed = true;
            if (out.ends_with(s)) out.remove_suffix(s.size()), changed = true;
        }
    }
    return out;
}

}  // namespace

std::vector<KeymapEditorRow> make(const commands::KeymapDraft& draft, const commands::CommandRegistry& registry,
                                  std::string_view query, const KeymapAmbiguities& ambiguities) {
    const std::unordered_map<KeyChord, CommandID> displaced = draft.displaced();
    const Findings houseRules = KeyChordPolicy::commandHints(draft.effective(), draft.preset());
    static const std::vector<KeyChordFinding> none;

    struct Sorted {
        std::string key;
        KeymapEditorRow row;
    };
    std::vector<Sorted> sorted;
    for (const CommandID& id : CommandID::known()) {
        if (!registry.contains(id)) continue;
        auto rule = houseRules.find(id);
        KeymapEditorRow r = row(id, draft, registry, displaced, ambiguities, rule != houseRules.end() ? rule->second : none);
        std::string key = commands::NameCollation::sortKey(r.title);
        sorted.push_back({std::move(key), std::move(r)});
    }
    std::ranges::sort(sorted, [](const Sorted& a, const Sorted& b) {
        if (a.key != b.key) return a.key < b.key;
        return a.row.id.rawValue < b.row.id.rawValue;
    });

    const std::string_view needle = trimmed(query);
    const std::string folded = filekitcore::NamePattern::fold(needle);
    std::vector<KeymapEditorRow> out;
    out.reserve(sorted.size());
    for (Sorted& s : sorted) {
        bool keep = needle.empty() || contains(s.row.title, folded);
        for (std::size_t i = 0; !keep && i < s.row.keys.size(); ++i)
            keep = contains(s.row.keys[i].glyph, folded) || contains(s.row.keys[i].chord.text(), folded);
        if (keep) out.push_back(std::move(s.row));
    }
    return out;
}

std::string text(const KeymapEditorHint& hint, const commands::CommandRegistry& registry) {
    struct Visitor {
        const commands::CommandRegistry& registry;
        std::string operator()(const KeymapEditorHint::WasBefore& h) const {
            return Glyphs::text(h.chord) + " war vorher: " + title(h.owner, registry);
        }
        std::string operator()(const KeymapEditorHint::Ambiguous& h) const {
            return Glyphs::text(h.chord) + " steht mehrfach in der Datei; ohne Wahl bleibt sie hier.";
        }
        std::string operator()(const KeymapEditorHint::Finding& h) const { return h.finding.text(); }
        std::string operator()(const KeymapEditorHint::ShadowedByMenu& h) const {
            return "Ohne Wirkung, das Menü hat Vorrang: " + Glyphs::text(h.chord);
        }
    };
    return std::visit(Visitor{registry}, hint.value);
}

}  // namespace zorvik::appshell::KeymapEditorRows
