#include "description_file.h"

#include <windows.h>

#include <new>
#include <vector>

namespace kemo::virtual_asio {

namespace {

// The process's environment block, which _putenv and SetEnvironmentVariable
// both write, whichever C runtime the host uses.
bool environmentValue(const char* name, std::string& value) {
    const DWORD needed = GetEnvironmentVariableA(name, nullptr, 0);
    if (needed == 0) return false;
    std::vector<char> text(needed);
    const DWORD got = GetEnvironmentVariableA(name, text.data(), needed);
    if (got == 0 || got >= needed) return false;
    value.assign(text.data(), got);
    return !value.empty();
}

}  // namespace

bool loadDescriptionFile(virtual_model::Description& out, std::string& problem) {
    try {
        std::string path;
        if (!environmentValue(kDescriptionVariable, path)) {
            problem = std::string(kDescriptionVariable) + " is not set";
            return false;
        }
        std::string why;
        if (!virtual_model::loadDescription(path.c_str(), out, why)) {
            problem = path + ": " + why;
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        problem = "out of memory";
        return false;
    }
}

}  // namespace kemo::virtual_asio
