#include "RemoteFS/Passwords/SavedPasswords.h"

#include "RemoteFS/Connections/ConnectionsFixture.h"
#include "RemoteFS/Passwords/ScriptedPasswordStore.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/Deadline.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Remote/SecretBytes.h"
#include "Platform/UserDefaults.h"

#include <string_view>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using filekitcore::SecretBytes;
using filekitcore::Uuid;
using Call = testing::ScriptedPasswordStore::Call;

StoredSecret secret(std::string_view text) {
    return SecretBytes::copying({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}
std::string textOf(const StoredSecret& s) {
    if (!s) return "<none>";
    return {reinterpret_cast<const char*>(s->bytes().data()), s->bytes().size()};
}

const KeychainAccount nas{"nas", "anna", 22, ServerKind::sftp};
const KeychainAccount oldNas{"old-nas", "anna", 22, ServerKind::sftp};
const KeychainAccount shared{"shared", "anna", 22, ServerKind::sftp};
const PasswordOwner profileA = PasswordOwner::profile(*Uuid::parse("11111111-2222-3333-4444-555555555555"));
const PasswordOwner profileB = PasswordOwner::profile(*Uuid::parse("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"));
const PasswordOwner quick = PasswordOwner::quickConnection();

class SavedPasswordsTest : public testing::ConnectionsFixture {
protected:
    filekitcore::ManualMainQueue queue;
    filekitcore::ManualClock clock;
    std::shared_ptr<testing::ScriptedPasswordStore> store = std::make_shared<testing::ScriptedPasswordStore>();
    std::shared_ptr<SavedPasswords> saved;

    void SetUp() override { makeService(); }
    void TearDown() override {
        store->letGo();
        // Waits still racing on the clock end before the clock goes.
        clock.advance(1h);
        filekitcore::waitForAbandonedDeadlineThreads(0, 10s);
        queue.drain();
    }

    void makeService(std::optional<SiblingKeychainOwners> sibling = std::nullopt) {
        saved = SavedPasswords::make(store, KeychainOwners(&defaults, std::move(sibling)), queue, clock);
    }

    // Runs the main queue until `done` holds, waiting for work from other threads in between.
    template <class Predicate>
    void runUntil(Predicate done) {
        while (!done()) {
            if (queue.drain() == 0) {
                ASSERT_TRUE(queue.waitForWork(10s)) << "nothing more arrives";
            }
        }
    }
    template <class T, class Start>
    T await(Start start) {
        std::optional<T> result;
        start([&](T value) { result.emplace(std::move(value)); });
        runUntil([&] { return result.has_value(); });
        return std::move(*result);
    }

    SaveOutcome save(const KeychainAccount& account, const PasswordOwner& owner, bool attach = true,
                     std::string_view password = "pw") {
        return await<SaveOutcome>([&](auto done) {
            saved->saveAfterFreshLogin(secret(password), account, owner, {true}, [attach] { return attach; }, done);
        });
    }
    KeychainResult<RemoveOutcome> release(const KeychainAccount& account, const PasswordOwner& owner) {
        return await<KeychainResult<RemoveOutcome>>([&](auto done) { saved->release(account, owner, done); });
    }
    void plantOwn(const KeychainAccount& account, std::string_view password = "old") {
        ASSERT_TRUE(store->items.storePassword(*secret(password), account));
    }
};

TEST_F(SavedPasswordsTest, AStaleLoginSavesNothingAndDoesNotWaitForTheGate) {
    std::function<void()> leave;
    saved->serialized([&](std::function<void()> l) { leave = std::move(l); });
    ASSERT_TRUE(saved->gate().isBusy());
    const auto outcome = await<SaveOutcome>([&](auto done) {
        saved->saveAfterFreshLogin(secret("pw"), nas, quick, {false}, [] { return true; }, done);
    });
    EXPECT_EQ(outcome, SaveOutcome::notFresh);
    EXPECT_EQ(store->items.itemCount(nas), 0u);
    EXPECT_EQ(saved->gate().waiting(), 0u);
    leave();
    EXPECT_FALSE(saved->gate().isBusy());
}

TEST_F(SavedPasswordsTest, AProfileSavingANewAccountLetsGoOfItsOldOnesUnlessOthersHoldThem) {
    plantOwn(oldNas);
    plantOwn(shared);
    saved->noteOwner(profileA, oldNas);
    saved->noteOwner(profileA, shared);
    saved->noteOwner(profileB, shared);

    EXPECT_EQ(save(nas, profileA), SaveOutcome::saved);
    EXPECT_EQ(textOf(*store->items.password(nas, false)), "pw");
    EXPECT_EQ(saved->owners().accounts(profileA), std::vector{nas});
    EXPECT_EQ(store->items.itemCount(oldNas), 0u);
    EXPECT_EQ(store->items.itemCount(shared), 1u);
    EXPECT_FALSE(saved->gate().isBusy());

    // Quick connections keep every account they have.
    EXPECT_EQ(save(shared, quick), SaveOutcome::saved);
    EXPECT_EQ(save(oldNas, quick), SaveOutcome::saved);
    EXPECT_EQ(saved->owners().accounts(quick), (std::vector{oldNas, shared}));
}

TEST_F(SavedPasswordsTest, AnOwnerThatIsGoneAfterTheWriteTakesItBackOnlyWhenNobodyHoldsIt) {
    EXPECT_EQ(save(nas, profileA, false), SaveOutcome::ownerGone);
    EXPECT_EQ(store->items.itemCount(nas), 0u);
    EXPECT_TRUE(saved->owners().owners(nas).empty());

    saved->noteOwner(profileB, nas);
    EXPECT_EQ(save(nas, profileA, false), SaveOutcome::ownerGone);
    EXPECT_EQ(store->items.itemCount(nas), 1u);
    EXPECT_TRUE(logged.empty());
}

class LateSaveTest : public SavedPasswordsTest {
protected:
    std::optional<SaveOutcome> outcome;
    std::size_t abandoned = filekitcore::abandonedDeadlineThreadCount();

    // Starts a save whose write waits for the test, and lets the save's time limit win the race.
    void startLateSave(const KeychainAccount& account, std::string_view password) {
        outcome.reset();
        store->hold(Call::write);
        saved->saveAfterFreshLogin(secret(password), account, quick, {true}, [] { return true; },
                                   [this](SaveOutcome o) { outcome = o; });
        ASSERT_TRUE(store->waitForHeldCall());
        ASSERT_TRUE(clock.waitForSleepers(1, 10s));
        clock.advance(SavedPasswords::writeLimit);
        ASSERT_TRUE(queue.waitForWork(10s));
    }
    // Lets the held write end and waits until it has.
    void finishWrite() {
        store->letGo();
        ASSERT_TRUE(filekitcore::waitForAbandonedDeadlineThreads(abandoned, 10s));
    }
};

TEST_F(LateSaveTest, AWriteThatEndsAfterTheLimitIsTakenBackWhenItMadeANewItem) {
    // The save has given up when the item appears: the write takes it back itself.
    startLateSave(nas, "pw");
    runUntil([&] { return outcome.has_value(); });
    EXPECT_EQ(*outcome, SaveOutcome::failed);
    EXPECT_FALSE(saved->gate().isBusy());
    finishWrite();
    runUntil([&] { return logged.size() == 2 && !saved->gate().isBusy(); });
    EXPECT_EQ(store->items.itemCount(nas), 0u);

    // The item appeared after the limit but before the save learned of it: the save takes it back.
    startLateSave(oldNas, "pw");
    finishWrite();
    runUntil([&] { return outcome.has_value(); });
    EXPECT_EQ(*outcome, SaveOutcome::failed);
    EXPECT_EQ(store->items.itemCount(oldNas), 0u);
    EXPECT_FALSE(saved->gate().isBusy());
    EXPECT_TRUE(saved->owners().accounts(quick).empty());
    EXPECT_EQ(logged, (std::vector<std::string>{"keychain save failed", "keychain entry written after the deadline taken back",
                                                "keychain save failed", "keychain entry written after the deadline taken back"}));
}

TEST_F(LateSaveTest, ALateWriteStaysWhenItOnlyUpdatedOrAnOwnerCameMeanwhile) {
    plantOwn(nas, "old");
    startLateSave(nas, "new");
    finishWrite();
    runUntil([&] { return outcome.has_value(); });
    EXPECT_EQ(*outcome, SaveOutcome::failed);
    EXPECT_EQ(textOf(*store->items.password(nas, false)), "new");

    const KeychainAccount other{"other", "anna", 22, ServerKind::sftp};
    startLateSave(other, "pw");
    runUntil([&] { return outcome.has_value(); });
    saved->noteOwner(profileB, other);
    finishWrite();
    queue.drain();
    EXPECT_FALSE(saved->gate().isBusy());
    EXPECT_EQ(store->items.itemCount(other), 1u);
}

TEST_F(SavedPasswordsTest, ReleasingFollowsTheOwnersThatAreLeft) {
    // Quick connections release an account whose only other owner is the unknown one.
    plantOwn(nas);
    saved->noteOwner(quick, nas);
    saved->owners().restoreUnknownOwner(nas);
    EXPECT_EQ(release(nas, quick), RemoveOutcome::removed);
    EXPECT_FALSE(saved->owners().isHeld(nas));

    // A profile does not: the unknown owner may be a quick connection.
    plantOwn(nas);
    saved->noteOwner(profileA, nas);
    saved->owners().restoreUnknownOwner(nas);
    EXPECT_EQ(release(nas, profileA), RemoveOutcome::sharedKept);
    EXPECT_EQ(store->items.itemCount(nas), 1u);
    EXPECT_TRUE(saved->mayBeHeldByQuickConnection(nas));

    // An owner never recorded still deletes an account nobody holds.
    EXPECT_EQ(release(oldNas, profileB), RemoveOutcome::nothingThere);
    store->items.addForeignItem(oldNas, *secret("theirs"));
    EXPECT_EQ(release(oldNas, profileB), RemoveOutcome::foreignRemains);
    EXPECT_EQ(textOf(*store->items.password(oldNas, false)), "theirs");
    EXPECT_FALSE(saved->isHeldByOtherEdition(nas));
}

TEST_F(SavedPasswordsTest, AReleaseWhoseDeletionFailsLeavesTheBookExactlyAsItWas) {
    plantOwn(nas);
    saved->noteOwner(quick, nas);
    saved->owners().restoreUnknownOwner(nas);
    const std::string before = stored("keychainOwners");
    store->failNext(Call::remove, {KeychainStoreError::notAvailable});
    EXPECT_EQ(release(nas, quick), std::unexpected(KeychainStoreError{KeychainStoreError::interactionNotAllowed}));
    EXPECT_EQ(stored("keychainOwners"), before);
    EXPECT_TRUE(saved->owners().hasUnknownOwner(nas));
    EXPECT_EQ(saved->owners().owners(nas), std::unordered_set{quick});

    // A user's removal goes through the gate and then succeeds.
    const auto removed =
        await<KeychainResult<RemoveOutcome>>([&](auto done) { saved->remove(nas, quick, done); });
    EXPECT_EQ(removed, RemoveOutcome::removed);
    EXPECT_FALSE(saved->gate().isBusy());
}

TEST_F(SavedPasswordsTest, ReleasingEverythingOfAnOwnerDropsItEvenWhereTheDeletionFails) {
    plantOwn(nas);
    plantOwn(oldNas);
    saved->noteOwner(profileA, nas);
    saved->noteOwner(profileA, oldNas);
    store->failNext(Call::remove, {KeychainStoreError::notAvailable});
    await<bool>([&](auto done) { saved->releaseAll(profileA, [done] { done(true); }); });
    EXPECT_TRUE(saved->owners().accounts(profileA).empty());
    EXPECT_EQ(store->items.itemCount(nas) + store->items.itemCount(oldNas), 1u);
    EXPECT_EQ(logged, std::vector<std::string>{"keychain release of a stale account failed"});
}

TEST_F(SavedPasswordsTest, TheOtherEditionKeepsAnAccountItStillUses) {
    const auto file = temp.path() / "other.json";
    {
        auto other = *platform::UserDefaults::open(file);
        ASSERT_TRUE(other.set("recentServerAddresses", testing::bytes(R"([{"host":"nas","kind":"sftp"}])")));
    }
    makeService(SiblingKeychainOwners(file));
    plantOwn(nas);
    saved->noteOwner(profileA, nas);
    EXPECT_TRUE(saved->isHeldByOtherEdition(nas));
    EXPECT_EQ(release(nas, profileA), RemoveOutcome::otherEditionKeeps);
    EXPECT_EQ(store->items.itemCount(nas), 1u);
}

TEST_F(SavedPasswordsTest, AReadWithoutUIGivesUpAfterFiveSeconds) {
    plantOwn(nas, "pw");
    EXPECT_EQ(textOf(await<StoredSecret>([&](auto done) { saved->password(nas, false, done); })), "pw");

    store->hold(Call::read);
    std::optional<StoredSecret> read;
    saved->password(nas, false, [&](StoredSecret s) { read = std::move(s); });
    ASSERT_TRUE(store->waitForHeldCall());
    ASSERT_TRUE(clock.waitForSleepers(1, 10s));
    const auto abandoned = filekitcore::abandonedDeadlineThreadCount();
    clock.advance(4s);
    EXPECT_EQ(queue.drain(), 0u);
    clock.advance(1s);
    runUntil([&] { return read.has_value(); });
    EXPECT_EQ(*read, nullptr);

    store->letGo();  // the read goes on in the background and ends unheard
    ASSERT_TRUE(filekitcore::waitForAbandonedDeadlineThreads(abandoned, 10s));
    store->failNext(Call::read, {KeychainStoreError::interactionNotAllowed});
    EXPECT_EQ(await<StoredSecret>([&](auto done) { saved->password(nas, true, done); }), nullptr);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
