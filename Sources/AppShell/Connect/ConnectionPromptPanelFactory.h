#pragma once
// The connection question panels: password, passphrase, free text, notice and confirmation, new
// and changed host keys; the common layout; how text from ssh or a server is made safe to show;
// who is asking; and how typed input becomes a reply. Main thread only.

#include "FileKitCore/Remote/RemoteConnection.h"
#include "RemoteFS/Askpass/AskpassPrompt.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;

namespace zorvik::filekitcore {
class SecretBytes;
}

namespace zorvik::appshell {

class ConnectionPromptPanel;

// The outcome of comparing a pasted fingerprint with the server's.
enum class CompareResult : std::uint8_t { empty, match, mismatch, unsupported };

namespace ConnectionPromptPanelFactory {

using HostNames = std::set<std::string>;

inline constexpr int panelWidth = 460;
inline constexpr int contentWidth = 444;
inline constexpr int scrollingMaxHeight = 160;
inline constexpr std::size_t shownCharacterLimit = 2000;
inline constexpr std::size_t shownScalarLimit = 8000;

// Text from ssh or a server made safe to show: control characters except the line feed, the
// direction embeddings, overrides, isolates and marks removed; then at most 2000 characters
// (grapheme clusters) and fewer than 8001 scalars, a cut text ending in "…". Bytes that are not
// UTF-8 become U+FFFD first.
std::string verbatim(std::string_view text);

// The account an ssh question names in front: "(account) question".
std::optional<std::string> askingAccount(std::string_view text);
// Whether the account is the label's user at the label's host or at one of `targetHosts`.
bool isTargetAccount(const std::optional<std::string>& account, const filekitcore::RemoteLabel& label,
                     const HostNames& targetHosts);
// Header and title of a panel for a question text.
std::pair<QString, QString> askingHeaderAndTitle(std::string_view text, const filekitcore::RemoteLabel& label,
                                                 const HostNames& targetHosts);

// SHA-256 fingerprints only, compared exactly; surrounding white space of the typed text ignored.
CompareResult compare(std::string_view typed, std::string_view fingerprint);

// The field's text as UTF-8 in a secret buffer; the field is emptied (and its undo history with it).
std::shared_ptr<const filekitcore::SecretBytes> secret(QLineEdit& field);
// A fixed word ("yes", "no") as an answer that is not remembered.
remotefs::AskpassReply answer(std::string_view word);

// The common layout: the header in bold, the rows, then the buttons in one row; 460 px wide.
std::unique_ptr<ConnectionPromptPanel> makePanel(const QString& identifier, const QString& title, const QString& header,
                                                 const std::vector<QWidget*>& rows,
                                                 const std::vector<QPushButton*>& buttons);
// A bounded block of (already cleaned) text that scrolls when taller than 160 px.
QScrollArea* scrolling(const QString& text);

std::unique_ptr<ConnectionPromptPanel> passwordPanel(const std::optional<std::string>& account,
                                                     const filekitcore::RemoteLabel& label, int attempt,
                                                     bool savedPasswordRejected, const HostNames& targetHosts,
                                                     bool presetKeychain);
std::unique_ptr<ConnectionPromptPanel> passphrasePanel(const std::string& keyPath, const filekitcore::RemoteLabel& label);
std::unique_ptr<ConnectionPromptPanel> freeTextPanel(const std::string& text, const filekitcore::RemoteLabel& label,
                                                     const HostNames& targetHosts);
std::unique_ptr<ConnectionPromptPanel> noticePanel(const std::string& text, const filekitcore::RemoteLabel& label,
                                                   bool confirm, const HostNames& targetHosts);

std::unique_ptr<ConnectionPromptPanel> hostKeyPanel(const remotefs::HostKeyQuestion& question,
                                                    const filekitcore::RemoteLabel& label);
// `copy` receives the exact removal command; by default it goes to the clipboard.
std::unique_ptr<ConnectionPromptPanel> makeHostKeyChangedPanel(const filekitcore::HostKeyChange& change,
                                                               const filekitcore::RemoteLabel& label,
                                                               std::function<void(const std::string&)> copy = {});
// Puts the text on the clipboard as plain text.
void copyToClipboard(const std::string& text);

// A path with the home folder written as "~".
std::string abbreviatingHome(const std::string& path, const std::string& home);
// A window title that shows "[*]" as it stands.
QString literalWindowTitle(const QString& title);

}  // namespace ConnectionPromptPanelFactory

}  // namespace zorvik::appshell
