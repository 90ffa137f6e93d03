#include "FileKitCore/Concurrency/TaskContext.h"
#include "Preview/PreviewLimits.h"
#include "Preview/PreviewPlanner.h"
#include "Preview/PreviewSubject.h"
#include "Preview/Support/PreviewTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::filekitcore;
using namespace zorvik::preview;
using namespace zorvik::preview::testsupport;
using Reason = NoPreviewReason;

constexpr std::int64_t maxPDF = PreviewLimits::maxPDFBytes;

// What one planning case sets up and expects.
struct Scenario {
    PreviewSubject subject;
    Materialize materialize;  // empty: no copy provider
    PreviewPlan expected;
    bool readsNothing = false;                   // neither contents, listing nor item are asked for
    std::optional<RemoteCopyNeed> expectedNeed;  // the copy provider is called with this
    bool providerNotCalled = false;

    Scenario(PreviewSubject s, Materialize m, PreviewPlan e, bool nothing = false,
             std::optional<RemoteCopyNeed> need = std::nullopt, bool notCalled = false)
        : subject(std::move(s)), materialize(std::move(m)), expected(std::move(e)), readsNothing(nothing),
          expectedNeed(std::move(need)), providerNotCalled(notCalled) {}
};

struct Fixture {
    TempFolder temp;
    FakeTypes types;
    MappedFileSystem fs;
    std::vector<RemoteCopyNeed> needs;

    FSPath local(const std::string& name) const { return FSPath::local((temp.path() / name).string()); }
    FSPath server(const std::string& name) const {
        return FSPath(FSEndpoint::sftp(SFTPConnectionID()), (temp.path() / name).string());
    }
    FSPath archive(const std::string& name) const {
        return FSPath(FSEndpoint::archive(ArchiveID()), (temp.path() / name).string());
    }
    PreviewSubject subject(const FSPath& path, EntryKind kind, std::optional<std::int64_t> size = std::nullopt) const {
        PreviewSubject s;
        s.path = path;
        s.kind = kind;
        s.size = size;
        if (auto name = path.lastComponent()) s.utType = PreviewSubject::type(*name, types);
        return s;
    }
    // A provider that copies nothing and answers with `copy`, or fails with `failure`.
    Materialize provider(std::expected<MaterializedCopy, AnyError> answer) {
        return [this, answer](const FSPath&, const RemoteCopyNeed& need) {
            needs.push_back(need);
            return answer;
        };
    }
};

Stream<ListingEvent> listing(std::vector<std::size_t> batches, std::optional<std::int64_t> skipped,
                             std::optional<AnyError> failure = std::nullopt) {
    auto [stream, continuation] = makeStream<ListingEvent>();
    for (auto n : batches) continuation.yield(ListingEvent::batch(std::vector<FileItem>(n)));
    if (skipped) continuation.yield(ListingEvent::end(ListingSummary({}, *skipped)));
    if (failure) continuation.finish(*failure);
    else continuation.finish();
    return std::move(stream);
}

FolderInfo folder(std::string name, std::int64_t count, bool incomplete) {
    FolderInfo info;
    info.name = std::move(name);
    info.entryCount = count;
    info.countIsIncomplete = incomplete;
    return info;
}

PreviewPlan none(Reason::Unreadable r) { return PreviewPlan::none({r}); }
template <class R>
PreviewPlan none(R r) {
    return PreviewPlan::none({r});
}

// A failure that carries no error number.
struct NoErrno final : ErrorOf<NoErrno> {
    std::string describe() const override { return "no errno"; }
    bool operator==(const NoErrno&) const { return true; }
};

struct PlannerCase {
    const char* name;
    std::function<Scenario(Fixture&)> make;
};

const std::vector<PlannerCase>& plannerCases() {
    static const std::vector<PlannerCase> cases = {
        {"parent row on a server reads nothing",
         [](Fixture& f) {
             return Scenario{f.subject(f.server("up"), EntryKind::parent), {}, none(Reason::NoEntry{}), true};
         }},
        {"server file without provider",
         [](Fixture& f) {
             f.temp.file("a.txt", "hello");
             return Scenario{f.subject(f.server("a.txt"), EntryKind::file, 5), {}, none(Reason::Remote{}), true};
         }},
        {"server folder even with provider",
         [](Fixture& f) {
             std::filesystem::create_directory(f.temp.path() / "d");
             return Scenario{f.subject(f.server("d"), EntryKind::directory),
                             f.provider(MaterializedCopy{"/nowhere", 0}), none(Reason::Remote{}), true, {}, true};
         }},
        {"archive folder is counted without provider",
         [](Fixture& f) {
             std::filesystem::create_directory(f.temp.path() / "d");
             f.temp.file("d/1", "");
             f.temp.file("d/2", "");
             return Scenario{f.subject(f.archive("d"), EntryKind::directory), {}, PreviewPlan{folder("d", 2, false)}};
         }},
        {"link to a missing target",
         [](Fixture& f) {
             std::filesystem::create_symlink(f.temp.path() / "gone", f.temp.path() / "l");
             return Scenario{f.subject(f.local("l"), EntryKind::symlink), {}, none(Reason::LinkTargetMissing{})};
         }},
        {"link to itself",
         [](Fixture& f) {
             std::filesystem::create_symlink(f.temp.path() / "l", f.temp.path() / "l");
             return Scenario{f.subject(f.local("l"), EntryKind::symlink), {}, none(Reason::LinkLoop{})};
         }},
        {"link to a folder is named after the link",
         [](Fixture& f) {
             std::filesystem::create_directory(f.temp.path() / "target");
             f.temp.file("target/x", "");
             f.temp.file("target/y", "");
             f.temp.file("target/z", "");
             std::filesystem::create_directory_symlink(f.temp.path() / "target", f.temp.path() / "link");
             return Scenario{f.subject(f.local("link"), EntryKind::symlink), {}, PreviewPlan{folder("link", 3, false)}};
         }},
        {"root folder is named /",
         [](Fixture& f) {
             f.fs.listOverride = [](const FSPath&) { return listing({1}, 0); };
             return Scenario{f.subject(FSPath::local("/"), EntryKind::directory), {}, PreviewPlan{folder("/", 1, false)}};
         }},
        {"listing of 3 and 4, nothing skipped",
         [](Fixture& f) {
             f.fs.listOverride = [](const FSPath&) { return listing({3, 4}, 0); };
             return Scenario{f.subject(f.local("d"), EntryKind::directory), {}, PreviewPlan{folder("d", 7, false)}};
         }},
        {"listing of 3 and 4, one skipped",
         [](Fixture& f) {
             f.fs.listOverride = [](const FSPath&) { return listing({3, 4}, 1); };
             return Scenario{f.subject(f.local("d"), EntryKind::directory), {}, PreviewPlan{folder("d", 7, true)}};
         }},
        {"listing without end",
         [](Fixture& f) {
             f.fs.listOverride = [](const FSPath&) { return listing({3, 4}, std::nullopt); };
             return Scenario{f.subject(f.local("d"), EntryKind::directory), {}, PreviewPlan{folder("d", 0, true)}};
         }},
        {"listing failing mid-way",
         [](Fixture& f) {
             f.fs.listOverride = [](const FSPath&) { return listing({3}, std::nullopt, PosixError(EIO)); };
             return Scenario{f.subject(f.local("d"), EntryKind::directory), {}, PreviewPlan{folder("d", 0, true)}};
         }},
        {"FIFO is named from its mode and never opened",
         [](Fixture& f) {
             ::mkfifo((f.temp.path() / "p").c_str(), 0600);
             return Scenario{f.subject(f.local("p"), EntryKind::special), {}, none(Reason::Special{"fifo"})};
         }},
        {"link to a FIFO",
         [](Fixture& f) {
             ::mkfifo((f.temp.path() / "p").c_str(), 0600);
             std::filesystem::create_symlink(f.temp.path() / "p", f.temp.path() / "l.txt");
             auto s = f.subject(f.local("l.txt"), EntryKind::symlink);
             s.linkTarget = f.local("p");
             return Scenario{s, {}, none(Reason::Special{"fifo"})};
         }},
        {"socket",
         [](Fixture& f) {
             // A socket node made by mknod: nothing listens, nothing is opened.
             ::mknod((f.temp.path() / "s").c_str(), S_IFSOCK | 0600, 0);
             return Scenario{f.subject(f.local("s"), EntryKind::special), {}, none(Reason::Special{"socket"})};
         }},
        {"special entry whose item cannot be read",
         [](Fixture& f) {
             return Scenario{f.subject(f.local("vanished"), EntryKind::special), {}, none(Reason::Special{"special"})};
         }},
        {"empty text file",
         [](Fixture& f) {
             auto path = f.temp.file("e.txt", "");
             return Scenario{f.subject(f.local("e.txt"), EntryKind::file, 0), {},
                             PreviewPlan{PreviewPlan::Text{path, TextEncodingVerdict::utf8}}};
         }},
        {"zero byte early in a text type gives hex",
         [](Fixture& f) {
             auto path = f.temp.file("b.txt", std::string("bplist00\0\x01", 10));
             return Scenario{f.subject(f.local("b.txt"), EntryKind::file, 10), {}, PreviewPlan{PreviewPlan::Hex{path}}};
         }},
        {"svg is an image: platform viewer",
         [](Fixture& f) {
             auto path = f.temp.file("v.svg", "<svg/>");
             return Scenario{f.subject(f.local("v.svg"), EntryKind::file, 6), {},
                             PreviewPlan{PreviewPlan::QuickLook{path}}};
         }},
        {"html goes to the platform viewer",
         [](Fixture& f) {
             auto path = f.temp.file("p.html", "<p>");
             return Scenario{f.subject(f.local("p.html"), EntryKind::file, 3), {},
                             PreviewPlan{PreviewPlan::QuickLook{path}}};
         }},
        {"rtf goes to the platform viewer",
         [](Fixture& f) {
             auto path = f.temp.file("d.rtf", "{\\rtf1}");
             return Scenario{f.subject(f.local("d.rtf"), EntryKind::file, 7), {},
                             PreviewPlan{PreviewPlan::QuickLook{path}}};
         }},
        {"no type is probed",
         [](Fixture& f) {
             auto path = f.temp.file("README", "plain words\n");
             return Scenario{f.subject(f.local("README"), EntryKind::file, 12), {},
                             PreviewPlan{PreviewPlan::Text{path, TextEncodingVerdict::utf8}}};
         }},
        {"unreadable contents carry their errno",
         [](Fixture& f) {
             std::filesystem::create_directory(f.temp.path() / "dir.txt");
             return Scenario{f.subject(f.local("dir.txt"), EntryKind::file, 0), {}, none(Reason::Unreadable{EISDIR})};
         }},
        {"server PDF of 200 MiB plus one is refused before copying",
         [](Fixture& f) {
             f.temp.file("big.pdf", "%PDF");
             return Scenario{f.subject(f.server("big.pdf"), EntryKind::file, maxPDF + 1),
                             f.provider(MaterializedCopy{"/copy", maxPDF + 1}),
                             none(Reason::TooLargeForRemotePreview{}), false, {}, true};
         }},
        {"server PDF of exactly 200 MiB is copied",
         [](Fixture& f) {
             f.temp.file("big.pdf", "%PDF");
             return Scenario{f.subject(f.server("big.pdf"), EntryKind::file, maxPDF),
                             f.provider(MaterializedCopy{"/copy/big.pdf", maxPDF}),
                             PreviewPlan{PreviewPlan::QuickLook{"/copy/big.pdf"}}, false,
                             RemoteCopyNeed::whole(maxPDF)};
         }},
        {"server PDF of unknown size refused after the copy",
         [](Fixture& f) {
             f.temp.file("big.pdf", "%PDF");
             return Scenario{f.subject(f.server("big.pdf"), EntryKind::file),
                             f.provider(MaterializedCopy{"/copy/big.pdf", maxPDF + 1}),
                             none(Reason::TooLargeForRemotePreview{}), false, RemoteCopyNeed::whole(maxPDF)};
         }},
        {"server text file probed then copied as a head",
         [](Fixture& f) {
             f.temp.file("a.txt", "hello\n");
             return Scenario{f.subject(f.server("a.txt"), EntryKind::file, 100 << 20),
                             f.provider(MaterializedCopy{"/copy/a.txt", 100 << 20}),
                             PreviewPlan{PreviewPlan::Text{"/copy/a.txt", TextEncodingVerdict::utf8}}, false,
                             RemoteCopyNeed::head(PreviewLimits::maxBytes)};
         }},
        {"copy refused for lack of space names the entry",
         [](Fixture& f) {
             f.temp.file("a.pdf", "%PDF");
             return Scenario{f.subject(f.server("a.pdf"), EntryKind::file, 4),
                             f.provider(std::unexpected(AnyError(RemoteCopyFailure::notEnoughSpace(10, 3)))),
                             none(Reason::RemoteCopy{RemoteCopyFailure::notEnoughSpace(10, 3), "a.pdf"})};
         }},
        {"copy failing while the file changes",
         [](Fixture& f) {
             f.temp.file("a.pdf", "%PDF");
             return Scenario{f.subject(f.server("a.pdf"), EntryKind::file, 4),
                             f.provider(std::unexpected(AnyError(RemoteCopyFailure::fileIsChanging()))),
                             none(Reason::RemoteCopy{RemoteCopyFailure::fileIsChanging(), "a.pdf"})};
         }},
        {"copy of an unresolvable link",
         [](Fixture& f) {
             f.temp.file("a.pdf", "%PDF");
             return Scenario{f.subject(f.server("a.pdf"), EntryKind::file, 4),
                             f.provider(std::unexpected(AnyError(RemoteCopyFailure::linkUnresolvable()))),
                             none(Reason::RemoteCopy{RemoteCopyFailure::linkUnresolvable(), "a.pdf"})};
         }},
        {"copy failing with ENOENT",
         [](Fixture& f) {
             f.temp.file("a.pdf", "%PDF");
             return Scenario{f.subject(f.server("a.pdf"), EntryKind::file, 4),
                             f.provider(std::unexpected(AnyError(PosixError(ENOENT)))),
                             none(Reason::Unreadable{ENOENT})};
         }},
        {"copy failing without errno",
         [](Fixture& f) {
             f.temp.file("a.pdf", "%PDF");
             return Scenario{f.subject(f.server("a.pdf"), EntryKind::file, 4),
                             f.provider(std::unexpected(AnyError(NoErrno()))),
                             none(Reason::Unreadable{EIO})};
         }},
    };
    return cases;
}

TEST(PreviewPlanner, PlansEachEdgeCase) {
    for (const auto& c : plannerCases()) {
        SCOPED_TRACE(c.name);
        Fixture f;
        Scenario s = c.make(f);
        auto plan = PreviewPlanner::plan(s.subject, f.fs, PreviewLimits::probeBytes,
                                         s.materialize ? &s.materialize : nullptr, f.types);
        ASSERT_TRUE(plan.has_value()) << plan.error().describe();
        EXPECT_EQ(*plan, s.expected);
        if (s.readsNothing) {
            EXPECT_EQ(f.fs.contentReads, 0);
            EXPECT_EQ(f.fs.listings, 0);
            EXPECT_EQ(f.fs.stats, 0);
            EXPECT_EQ(f.fs.kindQuestions, 0);
        }
        if (s.providerNotCalled) {
            EXPECT_TRUE(f.needs.empty());
        }
        if (s.expectedNeed) {
            ASSERT_EQ(f.needs.size(), 1u);
            EXPECT_EQ(f.needs.front(), *s.expectedNeed);
        }
        // Special files are never opened.
        if (std::holds_alternative<NoPreviewReason>(s.expected.value) &&
            std::holds_alternative<Reason::Special>(std::get<NoPreviewReason>(s.expected.value).value)) {
            EXPECT_EQ(f.fs.contentReads, 0);
        }
    }
}

TEST(PreviewPlanner, ProbeOfAHugeSparseFileReadsOneWindowAndOneChunk) {
    Fixture f;
    const auto path = f.temp.file("huge.txt", "");
    ASSERT_EQ(::truncate(path.c_str(), std::int64_t{4} << 30), 0);
    std::int64_t largestChunk = 0;
    std::int64_t lastTotal = 0;
    f.fs.afterChunk = [&] {
        largestChunk = std::max<std::int64_t>(largestChunk, f.fs.bytesRead - lastTotal);
        lastTotal = f.fs.bytesRead;
    };
    auto plan = PreviewPlanner::plan(f.subject(f.local("huge.txt"), EntryKind::file, std::int64_t{4} << 30), f.fs,
                                     PreviewLimits::probeBytes, nullptr, f.types);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(*plan, PreviewPlan{PreviewPlan::Hex{path}});  // zero bytes: binary
    EXPECT_GE(f.fs.bytesRead, PreviewLimits::probeBytes);
    EXPECT_LT(f.fs.bytesRead, PreviewLimits::probeBytes + largestChunk);
}

TEST(PreviewPlanner, CancellationFailsThePlanInsteadOfAnsweringIt) {
    // Cancelled while the probe reads, and a copy provider that reports cancellation.
    for (bool inProvider : {false, true}) {
        SCOPED_TRACE(inProvider ? "provider" : "probe");
        Fixture f;
        f.temp.file("a.txt", std::string(300000, 'a'));
        auto context = TaskContext::makeRoot();
        TaskContext::Scope scope(context);
        Materialize materialize;
        if (inProvider) {
            materialize = f.provider(std::unexpected(AnyError(CancellationError{})));
        } else {
            f.fs.afterChunk = [&] { context.requestStop(); };
        }
        auto subject = f.subject(inProvider ? f.server("a.txt") : f.local("a.txt"), EntryKind::file, 300000);
        auto plan = PreviewPlanner::plan(subject, f.fs, PreviewLimits::probeBytes, inProvider ? &materialize : nullptr,
                                         f.types);
        ASSERT_FALSE(plan.has_value());
        EXPECT_TRUE(plan.error().isCancellation());
    }
}

TEST(PreviewPlanner, TypeListsFollowWhatTheSystemKnows) {
    FakeTypes types;
    EXPECT_EQ(PreviewPlanner::textTypes(types).size(), 11u);  // markdown known
    EXPECT_EQ(PreviewPlanner::quickLookTypes(types).size(), 10u);  // nine named and the Office family
    types.identifiers.clear();
    EXPECT_EQ(PreviewPlanner::textTypes(types).size(), 10u);
    EXPECT_EQ(PreviewPlanner::quickLookTypes(types).size(), 9u);
    EXPECT_TRUE(PreviewPlanner::isTextual("image/svg+xml", types));
    EXPECT_TRUE(PreviewPlanner::isDelimited("text/csv", types));
    EXPECT_FALSE(PreviewPlanner::isDelimited("text/plain", types));
}

TEST(PreviewPlan, ValuesCompareByCaseAndPayload) {
    EXPECT_NE((Reason{Reason::RemoteCopy{RemoteCopyFailure::fileIsChanging(), "a"}}),
              (Reason{Reason::RemoteCopy{RemoteCopyFailure::fileIsChanging(), "b"}}));
    EXPECT_NE(RemoteCopyFailure::notEnoughSpace(1, 2), RemoteCopyFailure::notEnoughSpace(1, 3));
    EXPECT_EQ(RemoteCopyFailure::notEnoughSpace(1, 2), RemoteCopyFailure::notEnoughSpace(1, 2));
    EXPECT_NE(RemoteCopyNeed::head(5), RemoteCopyNeed::whole(5));
    PreviewDetails plain{PreviewDetails::Hex{10, false}, std::nullopt, false};
    PreviewDetails fallback = plain;
    fallback.tableFallback = DelimitedParseFailure::unbalancedQuotes;
    PreviewDetails loading = plain;
    loading.loadingRest = true;
    EXPECT_NE(plain, fallback);
    EXPECT_NE(plain, loading);
    FolderInfo named = folder("d", 1, false).withVolumeName("Disk");
    EXPECT_EQ(named.volumeName, "Disk");
    EXPECT_EQ(named.withVolumeName(std::nullopt).volumeName, std::nullopt);
    // As an error the copy failure keeps its payload.
    AnyError error = RemoteCopyFailure::notEnoughSpace(1, 2);
    EXPECT_EQ(error, AnyError(RemoteCopyFailure::notEnoughSpace(1, 2)));
    EXPECT_FALSE(error.errnoValue().has_value());
}

}  // namespace ZORVIK_UNITY_ID
