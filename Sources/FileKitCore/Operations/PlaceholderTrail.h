#pragma once
// The trail of an empty placeholder file by which a create claims its target name where the
// volume can neither rename exclusively nor make hard links. The placeholder stands under the
// final name until the finished temporary file is renamed over it; a crash in between would
// leave an empty file there. The work that records its hidden entries binds a trail in its
// TaskContext, and the writers record each placeholder with it before making it, so that the
// next launch can remove a placeholder that outlived its launch while it is still unchanged.

#include <memory>
#include <string>

namespace zorvik::filekitcore {

class FSPath;
struct EntryIdentity;

class PlaceholderTrail {
public:
    // The record of one placeholder. Destroyed without settle(), it stays for the next launch.
    class Claim {
    public:
        virtual ~Claim() = default;
        // The placeholder exists and is this entry.
        virtual void made(const EntryIdentity& placeholder) = 0;
        // The placeholder was never made, is gone again or was replaced by the finished file.
        virtual void settle() = 0;
    };

    virtual ~PlaceholderTrail() = default;
    // Records that `target` is about to be claimed by a placeholder; before it is made. Null when
    // nothing could be recorded (the caller goes on without a trail).
    virtual std::unique_ptr<Claim> claim(const FSPath& target) = 0;

    // What a TaskContext carries.
    struct Binding {
        std::shared_ptr<PlaceholderTrail> trail;
    };
    // The trail bound to the calling thread's task context, or null.
    static std::shared_ptr<PlaceholderTrail> current();
};

}  // namespace zorvik::filekitcore
