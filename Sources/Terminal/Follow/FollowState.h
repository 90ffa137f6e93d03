#pragma once
// The states the follow policy of a local terminal tab keeps about its shell and its panes.

namespace zorvik::terminal {

// Where the shell stands.
enum class PromptState {
    unknown,
    atPrompt,  // the hooks marked a prompt and no command has started since
    running,   // a command started
};

// What is known of the command line being typed.
enum class TypedLineState { unknown, empty, nonEmpty };

// Whether the hook scripts answered.
enum class IntegrationState {
    pending,   // waiting for the hooks' hello
    active,    // the hooks answered with a known protocol version
    fallback,  // they did not, or answered with an unknown version
};

// Why a typing preview on one pane ended.
enum class PreviewEndReason {
    committed,     // a command started; the pane stays where the preview put it
    jumpedBack,    // the preview was undone
    userTookOver,  // the user moved the pane himself
};

}  // namespace zorvik::terminal
