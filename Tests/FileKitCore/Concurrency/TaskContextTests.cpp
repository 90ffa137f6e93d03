#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace zorvik::filekitcore;
using namespace std::chrono_literals;

namespace ZORVIK_UNITY_ID {

TEST(TaskContextTest, NothingSetMeansInteractiveNoLinkCountAndNeverStopped) {
    EXPECT_EQ(currentRequestLane(), RemoteRequestLane::interactive);
    EXPECT_FALSE(linkCountWanted());
    const TaskContext current = TaskContext::current();
    EXPECT_FALSE(current.stopToken().stop_possible());
    current.requestStop();
    EXPECT_FALSE(current.stopRequested());
}

TEST(TaskContextTest, ChildrenStopWithTheirParentButNotTheOtherWay) {
    const TaskContext root = TaskContext::makeRoot();
    const TaskContext child = root.child();
    const TaskContext grandchild = child.child();
    const TaskContext sibling = root.child();

    child.requestStop();
    EXPECT_TRUE(grandchild.stopRequested());
    EXPECT_FALSE(root.stopRequested());
    EXPECT_FALSE(sibling.stopRequested());

    root.requestStop();
    EXPECT_TRUE(sibling.stopRequested());
    EXPECT_TRUE(root.child().stopRequested());  // born stopped
}

TEST(TaskContextTest, ValuesAreInheritedAndScopesRestoreThePreviousContext) {
    const TaskContext root = TaskContext::makeRoot();
    const TaskContext job = root.withLane(RemoteRequestLane::job).withLinkCountWanted(true);
    EXPECT_EQ(job.child().lane(), RemoteRequestLane::job);
    EXPECT_TRUE(job.child().linkCountWanted());
    root.requestStop();
    EXPECT_TRUE(job.stopRequested());  // withLane keeps the stop state

    {
        TaskContext::Scope outer(job);
        EXPECT_EQ(currentRequestLane(), RemoteRequestLane::job);
        EXPECT_TRUE(linkCountWanted());
        {
            TaskContext::Scope inner(TaskContext::current().withLane(RemoteRequestLane::background));
            EXPECT_EQ(currentRequestLane(), RemoteRequestLane::background);
            EXPECT_TRUE(linkCountWanted());
        }
        EXPECT_EQ(currentRequestLane(), RemoteRequestLane::job);
    }
    EXPECT_EQ(currentRequestLane(), RemoteRequestLane::interactive);
    EXPECT_FALSE(linkCountWanted());
}

struct Tag {
    std::string name;
};
struct Memo {
    std::shared_ptr<int> hits;
};

TEST(TaskContextTest, TypedValuesAreKeptPerTypeInheritedAndReplacedWithoutTouchingTheParent) {
    const TaskContext root = TaskContext::makeRoot();
    EXPECT_FALSE(root.value<Tag>());

    const TaskContext tagged = root.withValue(Tag{"a"}).withValue(Memo{std::make_shared<int>(7)});
    const TaskContext retagged = tagged.withValue(Tag{"b"});
    EXPECT_EQ(tagged.value<Tag>()->name, "a");
    EXPECT_EQ(retagged.value<Tag>()->name, "b");
    EXPECT_EQ(*retagged.child().value<Memo>()->hits, 7);  // children inherit every value
    EXPECT_FALSE(retagged.withoutValue<Tag>().value<Tag>());
    EXPECT_TRUE(retagged.withoutValue<Tag>().value<Memo>());

    root.requestStop();
    EXPECT_TRUE(retagged.stopRequested());  // withValue keeps the stop state

    auto seen = std::make_shared<OneShot<std::string>>();
    {
        TaskContext::Scope scope(tagged);
        WorkerPool pool("zorvik.ctxval", 1);
        pool.submit([seen] { seen->resume(TaskContext::current().value<Tag>().value_or(Tag{"none"}).name); });
        EXPECT_EQ(seen->wait(), "a");
    }
    EXPECT_FALSE(TaskContext::current().value<Tag>());
}

TEST(TaskContextTest, PoolWorkFollowsTheSubmittersLaneAndStop) {
    WorkerPool pool("zorvik.ctxtest", 4);
    auto inJob = std::make_shared<OneShot<RemoteRequestLane>>();
    auto inGrandchild = std::make_shared<OneShot<RemoteRequestLane>>();
    auto inSibling = std::make_shared<OneShot<RemoteRequestLane>>();
    auto sawStop = std::make_shared<OneShot<bool>>();

    const TaskContext root = TaskContext::makeRoot();
    {
        TaskContext::Scope scope(root.withLane(RemoteRequestLane::job));
        pool.submit([&pool, inJob, inGrandchild] {
            inJob->resume(currentRequestLane());
            pool.submit([inGrandchild] { inGrandchild->resume(currentRequestLane()); });
        });
        pool.submit([sawStop] {
            auto stopped = std::make_shared<OneShot<bool>>();
            sawStop->resume(!stopped->wait(TaskContext::current().stopToken()).has_value());
        });
    }
    pool.submit([inSibling] { inSibling->resume(currentRequestLane()); });

    EXPECT_EQ(inJob->wait(), RemoteRequestLane::job);
    EXPECT_EQ(inGrandchild->wait(), RemoteRequestLane::job);
    EXPECT_EQ(inSibling->wait(), RemoteRequestLane::interactive);
    root.requestStop();
    EXPECT_TRUE(sawStop->wait());
}

}  // namespace
