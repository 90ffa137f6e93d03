#include "AppShell/Lifecycle/LeftoverSweeps.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileOps/Leftovers/LeftoverStartup.h"

namespace zorvik::appshell {

std::shared_ptr<LeftoverSweeps> LeftoverSweeps::make(Environment environment) {
    return std::shared_ptr<LeftoverSweeps>(new LeftoverSweeps(std::move(environment)));
}

void LeftoverSweeps::start() {
    if (started_ || !environment_.ledger) return;
    started_ = true;
    sweeping_ = true;
    std::weak_ptr<LeftoverSweeps> weak = weak_from_this();
    environment_.workers->submit([e = environment_, weak] {
        auto launch = fileops::LeftoverStartup::run(e.ledger, e.lockRoot, e.fileSystem, e.volumes());
        e.mainQueue->post([weak, launch = std::move(launch)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            if (!launch.lock) {
                self->sweeping_ = false;
                return;
            }
            self->lock_ = std::move(launch.lock);
            // Mounts count from the moment the notice is gone: earlier ones got no sweep of their own.
            self->ended(launch.report, [weak] {
                if (auto self = weak.lock())
                    self->environment_.observeMounts([weak] {
                        if (auto self = weak.lock()) self->mounted();
                    });
            });
        });
    });
}

void LeftoverSweeps::mounted() {
    if (sweeping_) {
        ++queued_;
        return;
    }
    sweepOnce();
}

void LeftoverSweeps::sweepOnce() {
    sweeping_ = true;
    std::weak_ptr<LeftoverSweeps> weak = weak_from_this();
    environment_.workers->submit([e = environment_, weak] {
        auto report = fileops::LeftoverStartup::sweep(e.ledger, e.lockRoot, e.fileSystem, e.volumes());
        e.mainQueue->post([weak, report = std::move(report)] {
            if (auto self = weak.lock()) self->ended(report, [] {});
        });
    });
}

void LeftoverSweeps::ended(const fileops::SweepReport& report, Done then) {
    ++finished_;
    std::weak_ptr<LeftoverSweeps> weak = weak_from_this();
    auto next = [weak, then = std::move(then)] {
        then();
        auto self = weak.lock();
        if (!self) return;
        self->sweeping_ = false;
        if (self->queued_ > 0) {
            --self->queued_;
            self->sweepOnce();
        }
    };
    if (const auto text = fileops::LeftoverNotice::text(report)) return environment_.showNotice(*text, std::move(next));
    next();
}

}  // namespace zorvik::appshell
