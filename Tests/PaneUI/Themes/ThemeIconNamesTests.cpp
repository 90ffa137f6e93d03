#include "PaneUI/Themes/ThemeIconNames.h"

#include "Platform/TempFolder.h"

#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;

// Icon themes in a folder of the test's own, with the name indexes the desktop's cache tool
// writes; the icon loader's settings are put back afterwards.
class ThemeIconNamesTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    const QStringList paths = QIcon::themeSearchPaths(), fallbackPaths = QIcon::fallbackSearchPaths();
    const QString name = QIcon::themeName(), fallback = QIcon::fallbackThemeName();

    ~ThemeIconNamesTest() override {
        QIcon::setThemeSearchPaths(paths);
        QIcon::setFallbackSearchPaths(fallbackPaths);
        QIcon::setFallbackThemeName(fallback);
        QIcon::setThemeName(name);
    }

    static void picture(const fs::path& file) {
        fs::create_directories(file.parent_path());
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
    }
    // A theme of one folder of 16-pixel application pictures, indexed unless told otherwise.
    static void theme(const fs::path& root, const std::string& theme, const std::string& inherits,
                      const std::vector<std::string>& icons, bool indexed = true) {
        const fs::path folder = root / theme;
        fs::create_directories(folder / "16x16" / "apps");
        std::ofstream(folder / "index.theme") << "[Icon Theme]\nName=" << theme
                                               << (inherits.empty() ? "" : "\nInherits=" + inherits)
                                               << "\nDirectories=16x16/apps\n\n[16x16/apps]\nSize=16\nType=Fixed\n";
        for (const std::string& icon : icons) picture(folder / "16x16" / "apps" / (icon + ".png"));
        if (indexed) index(folder);
    }
    static void index(const fs::path& folder) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execlp("gtk-update-icon-cache", "gtk-update-icon-cache", "-q", "-f", folder.c_str(), nullptr);
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "gtk-update-icon-cache on " << folder;
        ASSERT_TRUE(fs::exists(folder / "icon-theme.cache"));
    }
    static void use(const fs::path& root, const QString& theme) {
        QIcon::setThemeSearchPaths({QString::fromStdString(root.string())});
        QIcon::setFallbackSearchPaths({QString::fromStdString((root / "pixmaps").string())});
        QIcon::setFallbackThemeName(QString());
        QIcon::setThemeName(theme);
    }
};

// Every name the loader finds is one the indexes may have; names no theme of the chain and no
// fallback folder holds are told missing, as the loader tells them.
TEST_F(ThemeIconNamesTest, AgreesWithTheIconLoaderOverTheInheritedThemes) {
    const fs::path root = temp.path() / "icons";
    theme(root, "zorvik-user", "zorvik-base", {"only-user", "everywhere"});
    theme(root, "zorvik-base", "", {"only-base", "everywhere"});
    theme(root, "hicolor", "", {"only-hicolor"});
    picture(root / "pixmaps" / "only-pixmap.png");
    use(root, QStringLiteral("zorvik-user"));

    const std::pair<const char*, bool> names[] = {
        {"only-user", true},     {"only-base", true},         {"only-hicolor", true}, {"everywhere", true},
        {"only-pixmap", true},   {"nowhere", false},          {"only", false},
        // The loader also tries "only-user" for this one, but answers by that name.
        {"only-user-symbolic", false},
    };
    for (const auto& [icon, held] : names) {
        SCOPED_TRACE(icon);
        EXPECT_EQ(QIcon::hasThemeIcon(QString::fromLatin1(icon)), held);
        EXPECT_EQ(ThemeIconNames::mayHave(QString::fromLatin1(icon)), held);
    }
}

// A theme folder without an index, or with one older than a folder it lists, leaves the answer to
// the loader.
TEST_F(ThemeIconNamesTest, AMissingOrOutdatedIndexTellsNothingMissing) {
    const fs::path unindexed = temp.path() / "unindexed";
    theme(unindexed, "zorvik-user", "", {"only-user"});
    theme(unindexed, "hicolor", "", {}, false);
    use(unindexed, QStringLiteral("zorvik-user"));
    EXPECT_TRUE(ThemeIconNames::mayHave(QStringLiteral("nowhere")));

    const fs::path outdated = temp.path() / "outdated";
    theme(outdated, "zorvik-user", "", {"only-user"});
    theme(outdated, "hicolor", "", {"only-hicolor"});
    // An icon added after the index was written: the folder is newer than the index.
    picture(outdated / "hicolor" / "16x16" / "apps" / "added.png");
    const timespec later[2] = {{::time(nullptr) + 60, 0}, {::time(nullptr) + 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (outdated / "hicolor" / "16x16" / "apps").c_str(), later, 0), 0);
    use(outdated, QStringLiteral("zorvik-user"));
    EXPECT_TRUE(QIcon::hasThemeIcon(QStringLiteral("added")));
    EXPECT_TRUE(ThemeIconNames::mayHave(QStringLiteral("added")));
    EXPECT_TRUE(ThemeIconNames::mayHave(QStringLiteral("nowhere")));
    EXPECT_FALSE(QIcon::hasThemeIcon(QStringLiteral("nowhere")));

    // Without a theme the loader is asked.
    QIcon::setThemeName(QString());
    EXPECT_TRUE(ThemeIconNames::mayHave(QStringLiteral("nowhere")));
}

// The file a lookup picks: a folder serving the size in the theme itself, else its folder closest in
// size, before any inherited theme; then the loose fallback folders. Empty where no theme has the
// name, none where an index is missing.
TEST_F(ThemeIconNamesTest, TheFileIsTheThemesOwnNearestSizeBeforeAnyInheritedTheme) {
    const fs::path root = temp.path() / "icons";
    const fs::path user = root / "zorvik-user";
    for (const char* size : {"16x16", "22x22", "32x32"}) {
        picture(user / size / "places" / "sized.png");
    }
    picture(user / "32x32" / "places" / "large-only.png");
    fs::create_directories(user / "scalable" / "places");
    std::ofstream(user / "scalable" / "places" / "drawn.svg")
        << "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' height='16' fill='red'/></svg>";
    std::ofstream(user / "index.theme")
        << "[Icon Theme]\nName=zorvik-user\nInherits=zorvik-base\n"
           "Directories=16x16/places,22x22/places,32x32/places,scalable/places,unlisted/places\n\n"
           "[16x16/places]\nSize=16\nType=Fixed\n\n[22x22/places]\nSize=22\nType=Fixed\n\n"
           "[32x32/places]\nSize=32\nType=Fixed\n\n"
           "[scalable/places]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n";
    index(user);
    theme(root, "zorvik-base", "", {"sized", "only-base"});
    theme(root, "hicolor", "", {"only-hicolor"});
    picture(root / "pixmaps" / "only-pixmap.png");
    use(root, QStringLiteral("zorvik-user"));

    const auto at = [&](const fs::path& file) { return QString::fromStdString(file.string()); };
    const struct {
        const char* name;
        int side;
        QString file;
    } cases[] = {
        {"sized", 16, at(user / "16x16" / "places" / "sized.png")},
        {"sized", 22, at(user / "22x22" / "places" / "sized.png")},
        // No folder serves 20 pixels: 22 is nearest, and the base theme's 16 comes later.
        {"sized", 20, at(user / "22x22" / "places" / "sized.png")},
        {"sized", 28, at(user / "32x32" / "places" / "sized.png")},
        {"large-only", 16, at(user / "32x32" / "places" / "large-only.png")},
        {"drawn", 20, at(user / "scalable" / "places" / "drawn.svg")},
        {"only-base", 20, at(root / "zorvik-base" / "16x16" / "apps" / "only-base.png")},
        {"only-hicolor", 20, at(root / "hicolor" / "16x16" / "apps" / "only-hicolor.png")},
        {"only-pixmap", 20, at(root / "pixmaps" / "only-pixmap.png")},
        {"nowhere", 20, QString()},
    };
    for (const auto& [name, side, file] : cases) {
        SCOPED_TRACE(std::string(name) + " at " + std::to_string(side));
        const auto found = ThemeIconNames::file(QString::fromLatin1(name), side, 1);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, file);
        // The icon loader finds a picture exactly where the lookup names one.
        EXPECT_EQ(QIcon::hasThemeIcon(QString::fromLatin1(name)), !file.isEmpty());
    }
    // No folder here serves a scale of 2: the one nearest in device pixels (40) does.
    EXPECT_EQ(ThemeIconNames::file(QStringLiteral("sized"), 20, 2), at(user / "32x32" / "places" / "sized.png"));

    // A theme of the chain without an index: only the loader can tell.
    const fs::path unindexed = temp.path() / "unindexed";
    theme(unindexed, "zorvik-user", "zorvik-base", {"only-user"});
    theme(unindexed, "zorvik-base", "", {"only-base"}, false);
    theme(unindexed, "hicolor", "", {"only-hicolor"});
    use(unindexed, QStringLiteral("zorvik-user"));
    EXPECT_FALSE(ThemeIconNames::file(QStringLiteral("only-user"), 16, 1).has_value());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
