#pragma once
// Whether user grammars may be used: closed while file operations or an undo run, so that
// nothing reads the user folder while it may be changing. Callable from any thread.

#include <mutex>

namespace zorvik::highlighting {

class UserGrammarGate {
public:
    UserGrammarGate() = default;
    UserGrammarGate(const UserGrammarGate&) = delete;
    UserGrammarGate& operator=(const UserGrammarGate&) = delete;

    void setOpen(bool open) {
        std::lock_guard lock(mutex_);
        open_ = open;
    }
    bool isOpen() const {
        std::lock_guard lock(mutex_);
        return open_;
    }

private:
    mutable std::mutex mutex_;
    bool open_ = true;
};

}  // namespace zorvik::highlighting
