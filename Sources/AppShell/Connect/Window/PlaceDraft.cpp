#include "AppShell/Connect/Window/PlaceDraft.h"

#include "AppShell/Connect/Window/FormText.h"

namespace zorvik::appshell {

namespace place_draft_detail {

std::vector<std::string> pathPieces(std::string_view path) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) pieces.emplace_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const auto& piece : pieces) {
        if (!text.empty()) text += '/';
        text += piece;
    }
    return text;
}

// An unnamed place is called after the last folder of its path, with its share in front.
std::string defaultName(const std::string& share, const std::string& path) {
    auto pieces = pathPieces(path);
    if (share.empty()) return pieces.empty() ? std::string("/") : pieces.back();
    return pieces.empty() ? share : share + " / " + pieces.back();
}

}  // namespace place_draft_detail

std::string PlaceIssue::message() const {
    switch (reason) {
        case Reason::shareRequired: return FormText::localized("Orte: Ein SMB-Ort braucht eine Freigabe.");
        case Reason::shareInvalid: return FormText::localized("Orte: Die Freigabe ist ungültig.");
        case Reason::pathNotAbsolute: return FormText::localized("Orte: Der Ordner muss mit / beginnen.");
        case Reason::pathInvalid:
            return FormText::localized(
                "Orte: Der Ordner ist ungültig (keine Teile . oder .., kein NUL, höchstens 4.096 Byte).");
        case Reason::nameInvalid: return FormText::localized("Orte: Der Name ist zu lang oder enthält Steuerzeichen.");
        case Reason::tooMany: return FormText::localized("Orte: Es sind höchstens 64 Orte möglich.");
    }
    return FormText::localized("Orte: Der Ordner ist ungültig (keine Teile . oder .., kein NUL, höchstens 4.096 Byte).");
}

std::expected<std::vector<remotefs::ServerPlace>, PlaceIssue> PlaceDraft::validated(const std::vector<PlaceDraft>& drafts,
                                                                                  remotefs::ServerKind kind) {
    using R = PlaceIssue::Reason;
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        const auto& d = drafts[i];
        if (!(d.name.empty() && d.share.empty() && d.path.empty())) kept.push_back(i);
    }
    if (kept.size() > maxPlaces) return std::unexpected(PlaceIssue{drafts.size() - 1, Column::name, R::tooMany});

    std::vector<remotefs::ServerPlace> places;
    places.reserve(kept.size());
    for (auto index : kept) {
        auto issue = [index](Column column, R reason) { return std::unexpected(PlaceIssue{index, column, reason}); };
        const auto& d = drafts[index];
        auto name = FormText::trimmed(d.name);
        auto share = FormText::trimmed(d.share);
        auto path = FormText::trimmed(d.path);
        if (FormText::hasControl(name) || FormText::characterCount(name) > maxNameCharacters)
            return issue(Column::name, R::nameInvalid);
        if (path.size() > maxPathBytes || path.find('\0') != std::string::npos) return issue(Column::path, R::pathInvalid);

        std::optional<std::string> storedShare;
        std::string storedPath;
        if (kind == remotefs::ServerKind::smb) {
            if (share.empty()) return issue(Column::share, R::shareRequired);
            if (FormText::hasControl(share) || share.find_first_of("/\\") != std::string::npos)
                return issue(Column::share, R::shareInvalid);
            storedShare = share;
        } else if (!path.starts_with('/')) {
            return issue(Column::path, R::pathNotAbsolute);
        }
        auto pieces = place_draft_detail::pathPieces(path);
        for (const auto& piece : pieces) {
            if (piece == "." || piece == "..") return issue(Column::path, R::pathInvalid);
        }
        storedPath = kind == remotefs::ServerKind::smb ? place_draft_detail::joined(pieces) : "/" + place_draft_detail::joined(pieces);
        if (name.empty()) name = place_draft_detail::defaultName(share, storedPath);
        places.emplace_back(d.id, std::move(name), std::move(storedShare), std::move(storedPath));
    }
    return places;
}

}  // namespace zorvik::appshell
