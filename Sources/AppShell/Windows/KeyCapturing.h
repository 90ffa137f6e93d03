#pragma once
// A widget that can wait for the user to press a chord (the key map editor's capture field):
// while it waits, every key press is the chord it is waiting for and no shortcut acts on it.

namespace zorvik::appshell {

class KeyCapturing {
public:
    virtual ~KeyCapturing() = default;
    virtual bool isCapturingChord() const = 0;
};

}  // namespace zorvik::appshell
