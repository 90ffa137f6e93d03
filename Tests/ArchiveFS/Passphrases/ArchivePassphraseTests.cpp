#include "ArchiveFS/Passphrases/ArchivePassphrase.h"
#include "ArchiveFS/Passphrases/ArchivePassphraseStore.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace zorvik::archivefs {
namespace ZORVIK_UNITY_ID {

using filekitcore::ArchiveID;

TEST(ArchivePassphrase, NoTextualFormShowsIt) {
    auto p = ArchivePassphrase::make("hunter2");
    std::ostringstream stream;
    stream << *p;
    EXPECT_EQ(stream.str(), "ArchivePassphrase(<redacted>)");
    EXPECT_EQ(fmt::format("{}", *p), "ArchivePassphrase(<redacted>)");
    EXPECT_EQ(::testing::PrintToString(*p).find("hunter2"), std::string::npos);
}

TEST(ArchivePassphrase, SizesAndTerminatedCopy) {
    auto empty = ArchivePassphrase::make("");
    EXPECT_EQ(empty->count(), 0u);
    EXPECT_EQ(empty->capacity(), 1u);
    EXPECT_EQ(empty->withTerminatedCopy([](const char* text) { return std::string(text); }), "");
    auto three = ArchivePassphrase::make("\xC3\xA4" "bc");  // "äbc": three characters, four bytes
    EXPECT_EQ(three->count(), 4u);
    EXPECT_EQ(three->capacity(), 4u);
    EXPECT_EQ(three->withTerminatedCopy([](const char* text) { return std::string(text); }), "\xC3\xA4" "bc");
}

TEST(ArchivePassphrase, WipeObserverSeesOnlyZeros) {
    std::vector<unsigned char> seen;
    int calls = 0;
    {
        auto p = ArchivePassphrase::make("secret!", [&](std::span<const unsigned char> bytes) {
            seen.assign(bytes.begin(), bytes.end());
            ++calls;
        });
        auto copy = p;  // released once, at the last holder
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, std::vector<unsigned char>(7, 0));
}

TEST(ArchivePassphraseStore, ProvenPassphrasesAreKeptByIdentity) {
    ArchivePassphraseStore store;
    ArchiveID archive;
    auto a = ArchivePassphrase::make("same");
    auto b = ArchivePassphrase::make("same");
    EXPECT_EQ(store.get(archive), nullptr);
    store.set(a, archive);
    store.set(a, archive);
    EXPECT_EQ(store.all(archive), std::vector<ArchivePassphraseRef>{a});
    store.set(b, archive);
    EXPECT_EQ(store.all(archive), (std::vector<ArchivePassphraseRef>{a, b}));
    EXPECT_EQ(store.get(archive), b);
    EXPECT_TRUE(store.all(ArchiveID()).empty());
}

TEST(ArchivePassphraseStore, AssignmentsAndExclusions) {
    ArchivePassphraseStore store;
    ArchiveID archive;
    auto p = ArchivePassphrase::make("p");
    auto q = ArchivePassphrase::make("q");
    auto twin = ArchivePassphrase::make("p");

    store.assign(p, 1, archive, true);  // no book yet: nothing
    store.exclude(p, 1, archive);
    EXPECT_FALSE(store.assignment(1, archive));
    EXPECT_FALSE(store.isExcluded(p, 1, archive));

    store.assignUnproven(p, {3, 5}, archive);
    ASSERT_TRUE(store.assignment(3, archive));
    EXPECT_EQ(store.assignment(3, archive)->passphrase, p);
    EXPECT_FALSE(store.assignment(5, archive)->verified);
    EXPECT_TRUE(store.all(archive).empty());  // unproven

    store.markVerified(twin, 3, archive);  // equal text, another object
    EXPECT_FALSE(store.assignment(3, archive)->verified);
    store.markVerified(p, 3, archive);
    EXPECT_TRUE(store.assignment(3, archive)->verified);

    store.reject(q, 5, archive);  // not the assigned one: the assignment stays
    EXPECT_EQ(store.assignment(5, archive)->passphrase, p);
    EXPECT_TRUE(store.isExcluded(q, 5, archive));
    store.assign(q, 5, archive, false);
    EXPECT_FALSE(store.isExcluded(q, 5, archive));
    store.reject(q, 5, archive);
    EXPECT_FALSE(store.assignment(5, archive));
    EXPECT_TRUE(store.isExcluded(q, 5, archive));

    store.set(p, archive);
    ArchiveEntryKeys keys = store.keys(archive);
    EXPECT_EQ(keys.passphrases(3), std::vector<ArchivePassphraseRef>{p});
    EXPECT_TRUE(keys.passphrases(5).empty());
    EXPECT_TRUE(store.keys(ArchiveID()).assigned.empty());

    store.forgetAssignments(archive);
    EXPECT_FALSE(store.assignment(3, archive));
    EXPECT_FALSE(store.isExcluded(q, 5, archive));
    EXPECT_EQ(store.all(archive), std::vector<ArchivePassphraseRef>{p});

    store.discard(archive);
    EXPECT_TRUE(store.all(archive).empty());
    store.assignUnproven(p, {}, archive);  // an empty list creates no book
    store.assign(p, 1, archive, true);
    EXPECT_FALSE(store.assignment(1, archive));
}

}  // namespace
}  // namespace zorvik::archivefs
