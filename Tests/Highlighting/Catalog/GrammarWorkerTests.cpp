#include "Highlighting/Catalog/GrammarWorker.h"

#include "Highlighting/Service/HighlightThreadExecutor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ZORVIK_UNITY_ID {
using zorvik::highlighting::GrammarWorker;
using zorvik::highlighting::HighlightThreadExecutor;
using zorvik::highlighting::UserGrammarFolder;
using Parsed = UserGrammarFolder::Parsed;
using Kind = Parsed::Kind;
using nlohmann::json;


std::chrono::steady_clock::time_point bound() { return std::chrono::steady_clock::now() + std::chrono::seconds(60); }

class GrammarWorkerTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(HighlightThreadExecutor::awaitThreadsEnded(bound())); }
};

const std::string plistGrammar =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>scopeName</key>"
    "<string>source.p</string><key>patterns</key><array><dict><key>match</key><string>a<b</string></dict>"
    "</array></dict></plist>";

TEST_F(GrammarWorkerTest, FirstLinePatternsCompileOnceAndRejectsStay) {
    using Cache = GrammarWorker::FirstLineCache;
    GrammarWorker worker;
    EXPECT_TRUE(worker.firstLineMatches({}, "anything").empty());
    EXPECT_EQ(worker.firstLineCache(), (Cache{0, 0}));
    EXPECT_EQ(worker.firstLineMatches({"^#!.*python", "^#!.*python", "^<\\?xml", "perl"}, "#!/usr/bin/python3"),
              (std::set<std::string>{"^#!.*python"}));
    EXPECT_EQ(worker.firstLineCache(), (Cache{3, 0}));
    EXPECT_EQ(worker.firstLineMatches({"perl", "^#!.*python"}, "#!/usr/bin/perl"), (std::set<std::string>{"perl"}));
    EXPECT_EQ(worker.firstLineCache(), (Cache{3, 0}));

    const std::string exact(65'536, 'a');
    const std::string over(65'537, 'a');
    EXPECT_EQ(worker.firstLineMatches({exact, over}, over), (std::set<std::string>{exact}));
    EXPECT_EQ(worker.firstLineCache(), (Cache{4, 1}));
    // Syntax errors and overlong patterns never match, also on later calls.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(worker.firstLineMatches({"(unclosed", over, "x"}, "(unclosed x " + over),
                  (std::set<std::string>{"x"}));
        EXPECT_EQ(worker.firstLineCache(), (Cache{5, 2}));
    }
    // Searching the line as UTF-16 text: a match after a character outside the basic plane.
    EXPECT_EQ(worker.firstLineMatches({"\xF0\x9F\x98\x80 b$"}, "a\xF0\x9F\x98\x80 b"),
              (std::set<std::string>{"\xF0\x9F\x98\x80 b$"}));
}

TEST_F(GrammarWorkerTest, UserGrammarsAreCheckedBeforeAndAfterDecoding) {
    std::atomic<int> parses = 0;
    std::atomic<bool> onWorkerThread = true;
    GrammarWorker worker([&] {
        ++parses;
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        if (std::string(name) != HighlightThreadExecutor::threadName) onWorkerThread = false;
    });

    const std::string good = R"({"scopeName":"source.g","patterns":[{"match":"a"}],"injections":{"z":{},"a":{}}})";
    const Parsed accepted = worker.parseUser(good, false);
    ASSERT_EQ(accepted.kind, Kind::grammar);
    EXPECT_EQ(accepted.grammar->scopeName, "source.g");
    EXPECT_EQ(accepted.grammar->injectionKeyOrder, (std::vector<std::string>{"z", "a"}));

    json tooMany = {{"scopeName", "source.r"}, {"patterns", json::array()}};
    for (int i = 0; i < 5001; ++i) tooMany["patterns"].push_back({{"match", "x"}});
    const Parsed refused = worker.parseUser(tooMany.dump(), false);
    ASSERT_EQ(refused.kind, Kind::rejected);
    EXPECT_EQ(refused.grammar->scopeName, "source.r");

    std::string withNul = good;
    withNul.insert(withNul.size() - 1, std::string(" \0", 2));  // whitespace JSON would skip, but a NUL
    EXPECT_EQ(worker.parseUser(withNul, false), Parsed::undecodable());
    EXPECT_EQ(worker.parseUser(std::string(129, '[') + std::string(129, ']'), false), Parsed::undecodable());
    EXPECT_EQ(worker.parseUser("{\"patterns\": []}", false), Parsed::undecodable());

    const Parsed fromPlist = worker.parseUser(plistGrammar, true);
    ASSERT_EQ(fromPlist.kind, Kind::grammar);
    EXPECT_EQ(fromPlist.grammar->patterns.at(0).match(), "a<b");
    EXPECT_EQ(worker.parseUser(good, true), Parsed::undecodable());
    EXPECT_EQ(worker.parseUser(plistGrammar, false), Parsed::undecodable());

    EXPECT_EQ(parses, 8);
    EXPECT_TRUE(onWorkerThread);
}

TEST_F(GrammarWorkerTest, PackagesDecodeLeniently) {
    int parses = 0;
    GrammarWorker worker([&] { ++parses; });
    const Parsed package = worker.parsePackage(
        R"({"contributes":{"grammars":[{"scopeName":"source.x","path":"x.json"}]}})");
    ASSERT_EQ(package.kind, Kind::package);
    EXPECT_EQ(package.package->grammars.size(), 1u);
    const Parsed wrongType = worker.parsePackage(R"({"contributes":[]})");
    ASSERT_EQ(wrongType.kind, Kind::package);
    EXPECT_TRUE(wrongType.package->grammars.empty());
    EXPECT_EQ(worker.parsePackage("[]"), Parsed::unreadablePackage());
    EXPECT_EQ(worker.parsePackage(std::string("{}\0", 3)), Parsed::unreadablePackage());
    EXPECT_EQ(worker.parsePackage("{\"a\":" + std::string(128, '[') + std::string(128, ']') + "}"),
              Parsed::unreadablePackage());
    EXPECT_EQ(parses, 5);
}

TEST_F(GrammarWorkerTest, CallersFromSeveralThreadsAreServedOneAtATimeOnTheWorker) {
    GrammarWorker worker;
    // The worker's thread has the large stack.
    const std::size_t stack = worker.run([] {
        pthread_attr_t attributes;
        std::size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &size);
            pthread_attr_destroy(&attributes);
        }
        return size;
    });
    EXPECT_GE(stack, 16u * 1024 * 1024);

    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    std::vector<int> order;
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                worker.run([&] {
                    if (++inside != 1) overlapped = true;
                    order.push_back(t);
                    --inside;
                });
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(order.size(), 200u);

    // An operation asked for on the worker itself runs at once instead of waiting for itself.
    EXPECT_EQ(worker.run([&] { return worker.firstLineMatches({"a"}, "a").size(); }), 1u);
}

}  // namespace ZORVIK_UNITY_ID
