// Started by the UI-test host tests to see how the mode ends a process.
//
//   UITestHostProbe admit <launch arguments...>             admits the test home, prints "admitted <home>"
//   UITestHostProbe keymapTrash <file> <launch arguments...> runs the key map's fenced trash on the file
//   UITestHostProbe reset <launch arguments...>             resets the key map in the test home
//
// A result is printed as "landed <path>", "landed somewhere" or "failed <errno>"; the mode itself
// ends the process with its own status when it refuses the home or sees a violation.

#include "AppShell/Keymap/KeymapStorage.h"
#include "AppShell/UITestHost/UITestHost.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using zorvik::appshell::UITestHost;

template <class Result>
int printTrashResult(const Result& result) {
    if (!result) {
        std::printf("failed %d\n", result.error().errnoOrEIO());
        return 0;
    }
    std::printf("landed %s\n", *result ? (*result)->c_str() : "somewhere");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 64;
    const std::string action = argv[1];
    int first = action == "keymapTrash" ? 3 : 2;
    if (argc < first) return 64;
    const std::vector<std::string> arguments(argv + first, argv + argc);

    const auto home = UITestHost::admit(arguments);
    if (action == "admit") {
        std::printf("admitted %s\n", home.home.posix().c_str());
        return 0;
    }
    if (action == "keymapTrash") return printTrashResult(UITestHost::keymapTrash(home)(argv[2], argv[2]));
    if (action == "reset") {
        auto storage = UITestHost::keymapStorage(home);
        auto landing = storage->reset();
        if (!landing) {
            std::printf("failed %d\n", landing.error().errnoOrEIO());
            return 0;
        }
        std::printf("landed %s\n", landing->url.c_str());
        return 0;
    }
    return 64;
}
