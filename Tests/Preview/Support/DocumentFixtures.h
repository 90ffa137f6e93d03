#pragma once
// Documents and media for the tests and benchmarks of the document preview: pictures and clips
// made by ffmpeg from its generated sources, office documents zipped by hand with an embedded
// thumbnail, and a private thumbnail cache for the desktop's thumbnail factory.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zorvik::preview::testsupport {

// Runs `argv` with its output discarded; true when it exits with 0.
inline bool runQuietly(const std::vector<std::string>& argv, const std::string& folder = {}) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
        std::FILE* null = std::fopen("/dev/null", "w");
        if (null) {
            ::dup2(::fileno(null), 1);
            ::dup2(::fileno(null), 2);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool ffmpeg(std::vector<std::string> arguments) {
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runQuietly(argv);
}

// A picture of `width` × `height` in one colour ("0x3366cc"), its format from the name's extension.
inline bool writePicture(const std::string& path, int width, int height, const std::string& colour = "0x3366cc") {
    return ffmpeg({"-f", "lavfi", "-i",
                   "color=c=" + colour + ":s=" + std::to_string(width) + "x" + std::to_string(height), "-frames:v",
                   "1", path});
}

// The test pattern with a moving box: pictures with detail, for the scaled reads.
inline bool writePattern(const std::string& path, int width, int height) {
    return ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=" + std::to_string(width) + "x" + std::to_string(height),
                   "-frames:v", "1", "-q:v", "3", path});
}

// A clip of `seconds` with picture and sound (MP4: H.264 and AAC).
inline bool writeMovie(const std::string& path, double seconds) {
    const std::string d = std::to_string(seconds);
    return ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=" + d + ":size=160x120:rate=10", "-f", "lavfi", "-i",
                   "sine=frequency=440:duration=" + d, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                   "-shortest", path});
}

// Sound of `seconds` (MP3 by libmp3lame, Ogg by libvorbis, by the extension).
inline bool writeSound(const std::string& path, double seconds) {
    return ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds), path});
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// An OpenDocument text whose package holds `thumbnailPNG` as its thumbnail (none: no thumbnail).
inline bool writeODF(const std::string& path, const std::string& thumbnailPNG) {
    namespace fs = std::filesystem;
    const fs::path work = fs::path(path).parent_path() / (".odf-" + std::to_string(::getpid()) + "-" +
                                                          std::to_string(std::hash<std::string>{}(path)));
    fs::remove_all(work);
    fs::create_directories(work / "META-INF");
    writeBytes((work / "mimetype").string(), "application/vnd.oasis.opendocument.text");
    writeBytes((work / "META-INF/manifest.xml").string(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
               "manifest:version=\"1.2\">\n"
               " <manifest:file-entry manifest:full-path=\"/\" "
               "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>\n"
               " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
               "</manifest:manifest>\n");
    writeBytes((work / "content.xml").string(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\">"
               "<office:body><office:text><text:p>Ein Testdokument</text:p></office:text></office:body>"
               "</office:document-content>\n");
    std::vector<std::string> entries{"META-INF/manifest.xml", "content.xml"};
    if (!thumbnailPNG.empty()) {
        fs::create_directories(work / "Thumbnails");
        fs::copy_file(thumbnailPNG, work / "Thumbnails/thumbnail.png", fs::copy_options::overwrite_existing);
        entries.emplace_back("Thumbnails/thumbnail.png");
    }
    const std::string zipName = (work / "out.odt").string();
    bool ok = runQuietly({"zip", "-X", "-0", "-q", zipName, "mimetype"}, work.string());
    std::vector<std::string> rest{"zip", "-X", "-q", zipName};
    rest.insert(rest.end(), entries.begin(), entries.end());
    ok = ok && runQuietly(rest, work.string());
    if (ok) {
        std::error_code ec;
        fs::rename(zipName, path, ec);
        ok = !ec;
    }
    fs::remove_all(work);
    return ok;
}

// Whether the thumbnail factory's sandbox can start here.
inline bool sandboxWorks() { return runQuietly({"bwrap", "--unshare-all", "--ro-bind", "/", "/", "true"}); }

// The process's private thumbnail cache: XDG_CACHE_HOME and an in-memory settings backend, set
// for as long as an instance lives. GLib reads the cache folder once per process, so the folder
// itself lives until the process ends.
class PrivateThumbnailCache {
public:
    PrivateThumbnailCache() {
        saveAndSet("XDG_CACHE_HOME", folder(), savedCache_);
        saveAndSet("GSETTINGS_BACKEND", "memory", savedBackend_);
    }
    ~PrivateThumbnailCache() {
        restore("XDG_CACHE_HOME", savedCache_);
        restore("GSETTINGS_BACKEND", savedBackend_);
    }
    PrivateThumbnailCache(const PrivateThumbnailCache&) = delete;
    PrivateThumbnailCache& operator=(const PrivateThumbnailCache&) = delete;

    static const std::string& folder() {
        struct Folder {
            std::string path;
            Folder() {
                std::string pattern = (std::filesystem::temp_directory_path() / "zorvik-thumbcache-XXXXXX").string();
                if (::mkdtemp(pattern.data())) path = pattern;
            }
            ~Folder() {
                std::error_code ec;
                if (!path.empty()) std::filesystem::remove_all(path, ec);
            }
        };
        static const Folder f;
        return f.path;
    }

private:
    struct Saved {
        bool had = false;
        std::string value;
    };
    static void saveAndSet(const char* name, const std::string& value, Saved& saved) {
        if (const char* old = std::getenv(name)) {
            saved.had = true;
            saved.value = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    static void restore(const char* name, const Saved& saved) {
        if (saved.had) {
            ::setenv(name, saved.value.c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    Saved savedCache_;
    Saved savedBackend_;
};

}  // namespace zorvik::preview::testsupport
