// Line differences of two 50,000-line files against diff.
// Usage: LineDiffBench [left right]   (without files, two related files are made in /tmp)

#include "BenchSupport.h"

#include "FileKitCore/Text/LineDiff.h"

#include <fstream>
#include <random>
#include <sstream>
#include <string>

using namespace zorvik::filekitcore;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Two versions of a text: the second has about 2% of its lines changed, inserted or deleted.
void makePair(const std::string& left, const std::string& right) {
    std::mt19937 random(11);
    std::ofstream l(left), r(right);
    for (int i = 0; i < 50000; ++i) {
        std::string line = "line " + std::to_string(i) + " of the text, with value " + std::to_string(random() % 1000);
        l << line << '\n';
        switch (random() % 100) {
        case 0: r << line << " changed\n"; break;
        case 1: break;  // deleted
        case 2: r << "inserted " << i << '\n' << line << '\n'; break;
        default: r << line << '\n';
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string left = argc > 2 ? argv[1] : "/tmp/zorvik-linediff-left.txt";
    std::string right = argc > 2 ? argv[2] : "/tmp/zorvik-linediff-right.txt";
    if (argc <= 2) makePair(left, right);

    std::string a = readAll(left), b = readAll(right);
    std::size_t hunkCount = 0;
    double ours = zorvik::bench::secondsOf([&] {
        auto la = LineDiff::lines(a);
        auto lb = LineDiff::lines(b);
        hunkCount = LineDiff::hunks(la, lb).size();
    });
    double theirs = zorvik::bench::secondsOfCommand("(diff '" + left + "' '" + right + "'; test $? -le 1)");
    std::printf("%zu hunks\n", hunkCount);
    zorvik::bench::reportRatio("line diff (read files already in memory)", ours, "diff", theirs);
    if (argc <= 2) {
        std::remove(left.c_str());
        std::remove(right.c_str());
    }
    return 0;
}
