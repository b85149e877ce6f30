#include "description_file.h"

#include <windows.h>
#include <fstream>
#include <new>
#include <sstream>
#include <vector>

#include "registry_paths.h"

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

bool descriptionVariable(std::string& path) { return environmentValue(kDescriptionVariable, path); }

bool loadDescriptionAt(const std::string& path, virtual_model::Description& out, std::vector<AsioBehaviour>& behaviours,
                       std::string& problem) {
    try {
        std::string why;
        if (!virtual_model::loadDescription(path.c_str(), out, why)) {
            problem = path + ": " + why;
            return false;
        }
        // The description parser has read the same file; only the "asio"
        // objects are left to check.
        std::ifstream file(path, std::ios::binary);
        if (!file.is_open()) {
            problem = path + ": cannot be read";
            return false;
        }
        std::ostringstream text;
        text << file.rdbuf();
        if (!parseAsioBehaviours(text.str(), behaviours, why)) {
            problem = path + ": " + why;
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        problem = "out of memory";
        return false;
    }
}

bool descriptionPathFor(int device, std::string& path, std::string& problem) {
    try {
        if (environmentValue(kDescriptionVariable, path)) return true;
        if (storedDescriptionFile(device, path)) return true;
        problem = std::string(kDescriptionVariable) + " is not set and the registration names no description file";
        return false;
    } catch (const std::bad_alloc&) {
        problem = "out of memory";
        return false;
    }
}

}  // namespace kemo::virtual_asio
