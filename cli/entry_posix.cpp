#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/main.h"

namespace {

// Each heap grows 32 MiB at a time: grown by the least it needs, a pool thread's heap took a
// system call for every few pages (an add of 100,000 small files made 6,200, now 21). glibc takes
// the setting from the environment only as a program starts, so the program starts itself once
// more with it; the setting present means the user chose, or that this is the second start.
// Where the start fails, the program goes on as it is. Under valgrind it stays as started: a
// second start would leave valgrind behind. Huge pages for the heap, tried too, made an add of
// 100,000 small files slower in a virtual machine: each fault then clears 2 MiB the host has to
// back at once.
void padHeapGrowth(char** argv) {
#if defined(__linux__) && defined(__GLIBC__)
    constexpr const char* SETTING = "glibc.malloc.top_pad";
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload != nullptr && std::strstr(preload, "vgpreload") != nullptr) return;
    const char* given = std::getenv("GLIBC_TUNABLES");
    const std::string before = given != nullptr ? given : "";
    if (before.find(SETTING) != std::string::npos) return;
    const std::string tunables = (before.empty() ? "" : before + ":") + SETTING + "=33554432";
    if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
    execv("/proc/self/exe", argv);
    if (given != nullptr) {
        setenv("GLIBC_TUNABLES", before.c_str(), 1);
    } else {
        unsetenv("GLIBC_TUNABLES");
    }
#else
    (void)argv;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    padHeapGrowth(argv);
    return runCli(std::vector<std::string>(argv + 1, argv + argc));
}
