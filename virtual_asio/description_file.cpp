#include "description_file.h"

#include <windows.h>
#include <new>

#include "registry_paths.h"
#include "sent_messages.h"
#include "wide_text.h"

namespace kemo::virtual_asio {

namespace {

// The whole file, through the wide-character API so that any path Windows
// takes opens.
bool readWhole(const std::wstring& path, std::string& text, std::string& problem) {
    const HANDLE file = CreateFileW(openablePath(fullPathOf(path)).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        problem = narrowed(path) + ": (file): cannot be opened (" + systemMessage(GetLastError()) + ")";
        return false;
    }
    bool ok = true;
    text.clear();
    char chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
            problem = narrowed(path) + ": (file): cannot be read (" + systemMessage(GetLastError()) + ")";
            ok = false;
            break;
        }
        if (got == 0) break;
        text.append(chunk, got);
    }
    CloseHandle(file);
    return ok;
}

}  // namespace

bool descriptionVariable(std::wstring& path) { return environmentValue(kDescriptionVariable, path); }

bool loadDescriptionAt(const std::wstring& path, DescriptionFile& out, std::string& problem) {
    try {
        // Read once: the description parser and the parser of the "asio"
        // objects see the same text, even if the file changes meanwhile.
        std::string text;
        if (!readWhole(path, text, problem)) return false;
        std::string why;
        if (!virtual_model::parseDescription(text, out.description, why) ||
            !parseAsioBehaviours(text, out.behaviours, why)) {
            problem = narrowed(path) + ": " + why;
            return false;
        }
        out.stamp = descriptionStamp(text);
        return true;
    } catch (const std::bad_alloc&) {
        problem = "out of memory";
        return false;
    }
}

bool descriptionPathFor(int device, std::wstring& path, std::string& problem) {
    try {
        if (environmentValue(kDescriptionVariable, path)) return true;
        if (storedDescriptionFile(device, path)) return true;
        problem = "KEMOASIO_ASIO_DRIVERS is not set and the registration names no description file";
        return false;
    } catch (const std::bad_alloc&) {
        problem = "out of memory";
        return false;
    }
}

}  // namespace kemo::virtual_asio
