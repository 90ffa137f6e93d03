#pragma once
// The trail of an empty placeholder file by which a create claims its target name where the
// volume can neither rename exclusively nor make hard links. The placeholder stands under the
// final name until the finished temporary file is renamed over it; a crash in between would
// leave an empty file there. The work that records its hidden entries binds a trail in its
// TaskContext, and the writers record each placeholder with it before making it, so that the
// next launch can remove a placeholder that outlived its launch while it is still unchanged.
// A rename by hard link records the second name it gives a file the same way, so that the next
// launch can take it away again when the launch ended before the old name went.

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
    // Records, before the link is made, that a rename (within one folder or into another on the
    // same volume) is about to give the file `entry` at `source` the second name `target`, before
    // the old name goes; settle() once the rename is over either way. Null when nothing could be
    // recorded.
    virtual std::unique_ptr<Claim> claimSecondName(const FSPath& target, const FSPath& source,
                                                   const EntryIdentity& entry) {
        (void)target;
        (void)source;
        (void)entry;
        return nullptr;
    }

    // What a TaskContext carries.
    struct Binding {
        std::shared_ptr<PlaceholderTrail> trail;
    };
    // The trail bound to the calling thread's task context, or null.
    static std::shared_ptr<PlaceholderTrail> current();
};

}  // namespace zorvik::filekitcore
