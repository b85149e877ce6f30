// The group's main. wineasio, once loaded, stays loaded until the process
// ends (its DllCanUnloadNow never agrees), and its unload code then turns
// the status a plain return from main gives into 0: the process ends here
// with the tests' status, its output flushed, before any DLL's unload code.
#include <windows.h>
#include <cstdio>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    return status;
}
