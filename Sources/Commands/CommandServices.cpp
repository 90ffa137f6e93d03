#include "Commands/CommandServices.h"

#include <memory>

namespace zorvik::commands {

void VolumeResolver::isReadOnlyShare(const filekitcore::FSPath&, std::function<void(bool)> answer) { answer(false); }

void VolumeResolver::isNetworkVolume(const filekitcore::FSPath&, std::function<void(Answer)> answer) { answer(false); }

void VolumeResolver::hasNetworkMount(const filekitcore::FSPath&, std::function<void(Answer)> answer) { answer(false); }

namespace {

// One question at a time, each answered before the next is asked.
struct NetworkQuestions : std::enable_shared_from_this<NetworkQuestions> {
    VolumeResolver* resolver = nullptr;
    std::shared_ptr<void> keep;
    std::vector<filekitcore::FSPath> below;
    std::vector<filekitcore::FSPath> on;
    std::function<void(VolumeResolver::Answer)> done;
    std::size_t next = 0;

    void ask() {
        const bool mounts = next < below.size();
        if (!mounts && next - below.size() == on.size()) return done(false);
        const auto& path = mounts ? below[next] : on[next - below.size()];
        ++next;
        auto answered = [self = shared_from_this()](VolumeResolver::Answer answer) {
            if (!answer || *answer) return self->done(answer);
            self->ask();
        };
        if (mounts) return resolver->hasNetworkMount(path, std::move(answered));
        resolver->isNetworkVolume(path, std::move(answered));
    }
};

}  // namespace

void VolumeResolver::anyNetwork(std::vector<filekitcore::FSPath> below, std::vector<filekitcore::FSPath> on,
                                std::function<void(Answer)> answer) {
    auto questions = std::make_shared<NetworkQuestions>();
    questions->resolver = this;
    questions->below = std::move(below);
    questions->on = std::move(on);
    questions->done = std::move(answer);
    questions->ask();
}

}  // namespace zorvik::commands
