// How the detail of a compared pair chooses its form, and the window's detail files over real
// files, a ZIP with an encrypted entry behind the window's archive book, and a server stand-in
// through a fetch operation.

#include "Commands/Compare/CompareDetailKind.h"
#include "Commands/Support/ArchiveViewsFixture.h"
#include "Commands/Compare/WorkspaceDetailFiles.h"
#include "Commands/RemoteView/RemoteViewCache.h"
#include "Commands/RemoteView/RemoteViewText.h"
#include "Commands/SummaryText.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::commands::testing;
using zorvik::filekitcore::AnyError;
using zorvik::filekitcore::ArchiveID;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::FileItem;
using Bytes = std::vector<std::uint8_t>;

FileItem detailItem(const std::string& name, std::int64_t size) {
    FileItem item;
    item.name = name;
    item.logicalSize = size;
    return item;
}

Bytes detailBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(CompareDetailKindRules, WantsBytesBySizeAndLeftName) {
    struct Case {
        std::string left;
        std::int64_t leftSize;
        std::string right;
        std::int64_t rightSize;
        bool wants;
    };
    const std::int64_t limit = CompareDetailKind::maxTextBytes;
    for (const Case& c : std::vector<Case>{{"a.txt", limit, "a.txt", limit, true},
                                           {"a.txt", limit + 1, "a.txt", 10, false},
                                           {"a.txt", 10, "a.txt", limit + 1, false},
                                           {"photo.jpg", 10, "photo.jpg", 10, false},
                                           {"icon.svg", 10, "icon.svg", 10, true},
                                           {"notes.txt", 10, "photo.jpg", 10, true},
                                           {"report.pdf", 10, "report.pdf", 10, false},
                                           {".profile", 10, ".profile", 10, true},
                                           {"archive.", 10, "archive.", 10, true},
                                           {"blob.zzqx", 10, "blob.zzqx", 10, true}}) {
        EXPECT_EQ(CompareDetailKind::wantsBytes(detailItem(c.left, c.leftSize), detailItem(c.right, c.rightSize)), c.wants)
            << c.left << " " << c.leftSize << " / " << c.right << " " << c.rightSize;
    }
}

TEST(CompareDetailKindRules, NamesWithoutATypeAreNeverPreviewed) {
    for (const char* name : {".profile", "archive.", "plain", ".png"}) {
        EXPECT_FALSE(CompareDetailKind::isQuickLookName(name)) << name;
        EXPECT_FALSE(CompareDetailKind::isTextualImageName(name)) << name;
    }
    for (const char* name : {"photo.jpg", "icon.svg", "report.pdf", "song.mp3", "clip.mp4", "letter.docx",
                             "sheet.ods", "slides.pptx", "old.doc"}) {
        EXPECT_TRUE(CompareDetailKind::isQuickLookName(name)) << name;
    }
    EXPECT_TRUE(CompareDetailKind::isTextualImageName("icon.svg"));
    EXPECT_FALSE(CompareDetailKind::isTextualImageName("photo.jpg"));
}

TEST(CompareDetailKindRules, ClassifyDecodesBothOrFallsBackByName) {
    const Bytes text = detailBytes("eins\nzwei\n");
    const Bytes other = detailBytes("eins\ndrei\n");
    const Bytes binary{0x00, 0x01, 0x02, 0xFF, 0x00, 0x00, 0x7F, 0x00};
    const std::int64_t limit = CompareDetailKind::maxTextBytes;
    struct Case {
        std::optional<Bytes> left;
        std::optional<Bytes> right;
        std::string name;
        std::int64_t size;
        std::string expected;  // "text", "quickLook", "metadataOnly"
    };
    for (const Case& c : std::vector<Case>{{text, other, "a.txt", 10, "text"},
                                           {text, other, "a.txt", limit, "text"},
                                           {text, other, "a.txt", limit + 1, "metadataOnly"},
                                           {text, other, "a.png", limit + 1, "quickLook"},
                                           {std::nullopt, std::nullopt, "photo.jpg", 10, "quickLook"},
                                           {text, other, "icon.svg", 10, "text"},
                                           {std::nullopt, std::nullopt, "icon.svg", 10, "quickLook"},
                                           {binary, binary, "blob.zzqx", 8, "metadataOnly"},
                                           {text, binary, "a.txt", 10, "metadataOnly"},
                                           {text, binary, "a.pdf", 10, "quickLook"},
                                           {text, std::nullopt, "a.txt", 10, "metadataOnly"}}) {
        const CompareDetailKind kind =
            CompareDetailKind::classify(c.left, c.right, detailItem(c.name, c.size), detailItem(c.name, c.size));
        const std::string got = kind.isText() ? "text" : kind.isQuickLook() ? "quickLook" : "metadataOnly";
        EXPECT_EQ(got, c.expected) << c.name << " " << c.size;
        if (c.expected == "text" && kind.textValue()) {
            EXPECT_EQ(kind.textValue()->left, "eins\nzwei\n");
            EXPECT_EQ(kind.textValue()->right, "eins\ndrei\n");
        }
    }
}

class DetailFiles : public ArchiveViewsFixture {
protected:
    std::optional<Bytes> readBytes(WorkspaceDetailFiles& files, const FSPath& at, const FileItem& item) {
        std::optional<std::optional<Bytes>> answer;
        files.readBytes(at, item, [&](std::optional<Bytes> bytes) { answer = std::move(bytes); });
        runUntil([&] { return answer.has_value(); });
        return answer.value_or(std::nullopt);
    }
    std::optional<std::string> localURL(WorkspaceDetailFiles& files, const FSPath& at, const FileItem& item) {
        std::optional<std::optional<std::string>> answer;
        files.localURL(at, item, [&](std::optional<std::string> url) { answer = std::move(url); });
        runUntil([&] { return answer.has_value(); });
        return answer.value_or(std::nullopt);
    }
};

TEST_F(DetailFiles, LocalFilesAreReadWithinTheLimitAndShownInPlace) {
    WorkspaceDetailFiles files(env());
    EXPECT_EQ(readBytes(files, file("a.txt", "hallo"), detailItem("a.txt", 5)), detailBytes("hallo"));
    EXPECT_EQ(readBytes(files, file("empty.txt", ""), detailItem("empty.txt", 0)), Bytes{});
    EXPECT_EQ(readBytes(files, path("missing.txt"), detailItem("missing.txt", 5)), std::nullopt);

    // The listing said 10 bytes; the file has one more than the limit by now.
    const FSPath grown = file("grown.txt", std::string(static_cast<std::size_t>(CompareDetailKind::maxTextBytes) + 1, 'x'));
    EXPECT_EQ(readBytes(files, grown, detailItem("grown.txt", 10)), std::nullopt);
    const FSPath full = file("full.txt", std::string(static_cast<std::size_t>(CompareDetailKind::maxTextBytes), 'x'));
    const auto read = readBytes(files, full, detailItem("full.txt", 10));
    ASSERT_TRUE(read);
    EXPECT_EQ(static_cast<std::int64_t>(read->size()), CompareDetailKind::maxTextBytes);

    // A local file is handed over by its path, untouched, also when it does not exist.
    EXPECT_EQ(localURL(files, path("nowhere.png"), detailItem("nowhere.png", 1)), (temp.path() / "nowhere.png").string());
    EXPECT_TRUE(posts().empty());
}

TEST_F(DetailFiles, AnEncryptedZipEntryIsReadOnceTheGateUnlocksIt) {
    file("srcz/secret.txt", "geheim\n");
    const auto zip = temp.path() / "secret.zip";
    ASSERT_EQ(std::system(("cd '" + (temp.path() / "srcz").string() + "' && zip -q -P richtig '" + zip.string() +
                           "' secret.txt")
                              .c_str()),
              0);
    auto id = book->registry()->registerArchive(FSPath::local(zip.string()), zip.string(), std::nullopt);
    ASSERT_TRUE(id);
    book->noteOrigin(*id, FSPath::local(zip.string()), std::nullopt);
    const FSPath entry(FSEndpoint::archive(*id), "/secret.txt");
    WorkspaceDetailFiles files(env());

    prompter->typed = {};  // the user cancels the prompt
    EXPECT_EQ(readBytes(files, entry, detailItem("secret.txt", 7)), std::nullopt);
    EXPECT_EQ(prompter->requests.size(), 1u);

    prompter->typed = {"falsch", "richtig"};
    EXPECT_EQ(readBytes(files, entry, detailItem("secret.txt", 7)), detailBytes("geheim\n"));
    EXPECT_EQ(readBytes(files, FSPath(FSEndpoint::archive(*id), "/absent.txt"), detailItem("absent.txt", 1)),
              std::nullopt);
    // A local copy for the previews comes from the archive view copies.
    installCache();
    const auto copy = localURL(files, entry, detailItem("secret.txt", 7));
    ASSERT_TRUE(copy);
    std::ifstream in(*copy, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "geheim\n");
}

TEST_F(DetailFiles, ServerFilesAreFetchedAskingFromOneHundredMebibytes) {
    const FSPath remote(FSEndpoint::sftp(zorvik::filekitcore::SFTPConnectionID()), "/srv/big.bin");
    const std::string copied = file("copies/big.bin", "copied").posix();
    std::vector<FSPath> fetched;
    WorkspaceDetailFiles files(env(), [&](const FSPath& at) -> std::expected<std::string, AnyError> {
        fetched.push_back(at);
        return copied;
    });

    EXPECT_EQ(localURL(files, remote, detailItem("big.bin", WorkspaceDetailFiles::confirmBytes - 1)), copied);
    EXPECT_TRUE(presenter->confirms.empty());

    presenter->confirmScript = {false};
    EXPECT_EQ(localURL(files, remote, detailItem("big.bin", WorkspaceDetailFiles::confirmBytes)), std::nullopt);
    ASSERT_EQ(presenter->confirms.size(), 1u);
    const ConfirmRequest& asked = presenter->confirms[0];
    EXPECT_EQ(asked.proceedTitle, "Herunterladen");
    EXPECT_FALSE(asked.destructive);
    EXPECT_FALSE(asked.showsCancelKey);
    EXPECT_EQ(asked.title, RemoteViewText::confirmTitle("big.bin", SummaryText::bytes(WorkspaceDetailFiles::confirmBytes),
                                                        remote.endpoint().sftpID()->description()));
    EXPECT_EQ(fetched.size(), 1u) << "a declined question fetches nothing";

    presenter->confirmScript = {true};
    EXPECT_EQ(localURL(files, remote, detailItem("big.bin", WorkspaceDetailFiles::confirmBytes)), copied);
    EXPECT_EQ(fetched.size(), 2u);
    EXPECT_TRUE(posts().empty());
}

TEST_F(DetailFiles, FailuresOfCopiesAreToldInTheStatusLine) {
    const FSPath remote(FSEndpoint::sftp(zorvik::filekitcore::SFTPConnectionID()), "/srv/a.png");
    const FileItem item = detailItem("a.png", 100);

    // No fetch and no view-copy cache.
    WorkspaceDetailFiles plain(env());
    EXPECT_EQ(localURL(plain, remote, item), std::nullopt);
    EXPECT_EQ(posts(), (std::vector<std::pair<std::string, bool>>{{"Server-Dateien lassen sich gerade nicht ansehen.", false}}));
    EXPECT_EQ(store->posted.back().duration, std::chrono::seconds(6));

    store->posted.clear();
    WorkspaceDetailFiles cancelled(env(), [](const FSPath&) -> std::expected<std::string, AnyError> {
        return std::unexpected(AnyError(zorvik::filekitcore::CancellationError()));
    });
    EXPECT_EQ(localURL(cancelled, remote, item), std::nullopt);
    EXPECT_TRUE(posts().empty()) << "a cancelled copy stays silent";

    const AnyError refused(RemoteViewError::fileIsChanging());
    WorkspaceDetailFiles failing(env(), [&](const FSPath&) -> std::expected<std::string, AnyError> {
        return std::unexpected(refused);
    });
    EXPECT_EQ(localURL(failing, remote, item), std::nullopt);
    EXPECT_EQ(posts(), (std::vector<std::pair<std::string, bool>>{{RemoteViewText::message(refused, "a.png"), true}}));
}

TEST_F(DetailFiles, AGoneWindowGetsNothingAndHearsNothing) {
    const FSPath local = file("a.txt", "hallo");
    WorkspaceDetailFiles files(env(), [](const FSPath& at) -> std::expected<std::string, AnyError> { return at.posix(); });
    // The window goes while the read is under way.
    std::optional<std::optional<Bytes>> answer;
    files.readBytes(local, detailItem("a.txt", 5), [&](std::optional<Bytes> bytes) { answer = std::move(bytes); });
    std::weak_ptr<FakeWorkspace> weak = store;
    store.reset();
    runUntil([&] { return answer.has_value(); });
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_EQ(readBytes(files, local, detailItem("a.txt", 5)), std::nullopt);
    EXPECT_EQ(localURL(files, local, detailItem("a.txt", 5)), std::nullopt);
    EXPECT_TRUE(weak.expired());
}

}  // namespace ZORVIK_UNITY_ID
