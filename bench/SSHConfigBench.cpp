// The ssh configuration readers against the ssh tools themselves:
//   - 20 resolves of the real `ssh -G` at once (four run at a time) against 20 in a row;
//   - the host aliases of a 1 MiB configuration with includes eight levels deep, against
//     `ssh -G` reading the same files;
//   - the host keys of one name in a 16 MiB known_hosts file of hashed entries, against
//     `ssh-keygen -F name -f file`.
//   SSHConfigBench

#include "BenchSupport.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "Platform/Base64.h"
#include "RemoteFS/Connections/KnownHostKeys.h"
#include "RemoteFS/Connections/SSHConfigHostReader.h"
#include "RemoteFS/Connections/SSHConfigResolver.h"
#include "RemoteFS/RemoteFSLimits.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace zorvik;
using namespace zorvik::remotefs;

namespace {

template <class F>
double bestOf(int runs, F&& f) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) best = std::min(best, bench::secondsOf(f));
    return best;
}

double bestOfCommand(int runs, const std::string& command) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const double seconds = bench::secondsOfCommand(command);
        if (seconds < 0) return -1;
        best = std::min(best, seconds);
    }
    return best;
}

void resolves(const std::string& work) {
    const std::string config = work + "/resolve-config";
    std::ofstream(config) << "Host bench\n  HostName bench.example\n  User bench\n  Port 2200\n";
    SSHConfigResolver resolver(&ChildProcessSSHG::launch, filekitcore::ContinuousClock::shared());
    const std::map<std::string, std::string> environment{{"HOME", work}, {"PATH", "/usr/bin:/bin"}};
    const std::vector<std::string> arguments{"-F", config, "-G", "bench"};
    std::atomic<int> failures{0};
    const double together = bestOf(3, [&] {
        std::vector<std::jthread> callers;
        for (int i = 0; i < 20; ++i)
            callers.emplace_back([&] {
                if (!resolver.resolve(arguments, environment)) ++failures;
            });
    });
    const double inRow = bestOf(3, [&] {
        for (int i = 0; i < 20; ++i)
            if (!resolver.resolve(arguments, environment)) ++failures;
    });
    bench::reportRatio("20 ssh -G, four at a time", together, "in a row", inRow);
    if (failures > 0) std::printf("   %d resolves failed\n", failures.load());
}

void configHosts(const std::string& work) {
    const std::string root = work + "/config";
    std::filesystem::create_directories(root);
    // Eight nested levels, each a file that includes the next.
    for (int level = 1; level <= 8; ++level) {
        std::ofstream file(root + "/level" + std::to_string(level));
        for (int i = 0; i < 50; ++i) file << "Host deep" << level << "-" << i << "\n  User u\n";
        if (level < 8) file << "Include level" << level + 1 << "\n";
    }
    std::ofstream top(root + "/config");
    top << "Include level1\n";
    std::size_t written = 15;
    for (int i = 0; written < static_cast<std::size_t>(RemoteFSLimits::maxSSHConfigBytes) - 200; ++i) {
        const std::string block = "Host alias" + std::to_string(i) + " alias" + std::to_string(i) +
                                  ".example *.pattern" + std::to_string(i) +
                                  "\n  HostName server.example\n  User someone\n  Port 22\n";
        top << block;
        written += block.size();
    }
    top.close();
    const SSHConfigHostReader reader;
    std::size_t hosts = 0;
    const double ours = bestOf(5, [&] { hosts = reader.hosts(root + "/config").hosts.size(); });
    const double theirs = bestOfCommand(5, "HOME=" + work + " ssh -F " + root + "/config -G alias1");
    bench::reportRatio("1 MiB ssh config, 8 include levels", ours, "ssh -G", theirs);
    std::printf("   %zu aliases listed\n", hosts);
}

std::string hmacSHA1(const std::vector<std::uint8_t>& key, const std::string& text) {
    unsigned char out[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, key.data(), key.size(),
              reinterpret_cast<const unsigned char*>(text.data()), text.size(), out, sizeof out, &length);
    return platform::base64Encode(std::span<const std::uint8_t>(out, length));
}

void hostKeys(const std::string& work) {
    const std::string keyFile = work + "/hostkey";
    std::filesystem::remove(keyFile);
    std::filesystem::remove(keyFile + ".pub");
    if (std::system(("ssh-keygen -q -t ed25519 -N '' -C '' -f " + keyFile + " >/dev/null").c_str()) != 0) {
        std::printf("ssh-keygen unavailable\n");
        return;
    }
    std::string type, key;
    std::ifstream(keyFile + ".pub") >> type >> key;
    const std::string knownHosts = work + "/known_hosts";
    std::ofstream file(knownHosts, std::ios::binary);
    std::size_t written = 0;
    int count = 0;
    std::vector<std::uint8_t> salt(20);
    while (written + 200 < KnownHostKeys::maxFileBytes) {
        RAND_bytes(salt.data(), static_cast<int>(salt.size()));
        const std::string line = "|1|" + platform::base64Encode(salt) + "|" +
                                 hmacSHA1(salt, "host" + std::to_string(count) + ".example") + " " + type + " " + key + "\n";
        file << line;
        written += line.size();
        ++count;
    }
    file.close();
    const std::string name = "host" + std::to_string(count - 1) + ".example";
    std::size_t found = 0;
    const double ours = bestOf(5, [&] { found = KnownHostKeys::keys({knownHosts}, {name}).size(); });
    const double theirs = bestOfCommand(5, "ssh-keygen -F " + name + " -f " + knownHosts);
    bench::reportRatio("host keys, 16 MiB hashed known_hosts", ours, "ssh-keygen -F", theirs);
    std::printf("   %d entries, %zu key found\n", count, found);
}

}  // namespace

int main() {
    const bench::ScratchFolder scratch("sshconfig-bench");
    if (!scratch) {
        std::printf("no scratch folder\n");
        return 1;
    }
    const std::string work = scratch.string();
    resolves(work);
    configHosts(work);
    hostKeys(work);
    return 0;
}
