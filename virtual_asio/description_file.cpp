#include "description_file.h"

#include <windows.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <vector>

#include "registry_paths.h"
#include "sent_messages.h"

namespace kemo::virtual_asio {

namespace {

// The process's environment block, which _putenv and SetEnvironmentVariable
// both write, whichever C runtime the host uses.
bool environmentValue(const char* name, std::string& value) {
    // With no buffer the call returns the size including the terminator, then the length without
    // it: "a.json" gives 7, then 6. A second result of 7 or more means the value grew in between,
    // and is refused.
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

bool loadDescriptionAt(const std::string& path, DescriptionFile& out, std::string& problem) {
    try {
        // Read once: the description parser and the parser of the "asio"
        // objects see the same text, even if the file changes meanwhile.
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            problem = path + ": (file): cannot be opened (" + std::strerror(errno) + ")";
            return false;
        }
        std::ostringstream content;
        content << file.rdbuf();
        if (file.bad()) {
            problem = path + ": (file): cannot be read";
            return false;
        }
        const std::string text = content.str();
        std::string why;
        if (!virtual_model::parseDescription(text, out.description, why) ||
            !parseAsioBehaviours(text, out.behaviours, why)) {
            problem = path + ": " + why;
            return false;
        }
        out.stamp = descriptionStamp(text);
        return true;
    } catch (const std::bad_alloc&) {
        problem = "out of memory";
        return false;
    }
}

bool descriptionPathFor(int device, std::string& path, std::string& problem) {
    try {
        // An empty variable counts as unset and falls through to the registration.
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
