#include "device/presets.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <system_error>

#include "base/errors.h"
#include "base/platform.h"

namespace fs = std::filesystem;

namespace kemoasio_tool {
namespace {

fs::path executableDirectory() { return executablePath().parent_path(); }

std::string presetNames() {
    std::set<std::string> names;
    for (const auto& dir : presetDirectories()) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec))
            if (entry.path().extension() == ".json") names.insert(entry.path().stem().string());
    }
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
    return list.empty() ? "none installed" : list;
}

}  // namespace

std::vector<fs::path> presetSearchPath() {
    std::vector<fs::path> candidates;
    const fs::path exeDir = executableDirectory();
    if (!exeDir.empty()) {
        candidates.push_back((exeDir / KEMOASIO_PRESETS_RELATIVE).lexically_normal());
        // The Windows release archive: bin/<flavour>/kemoasio.exe and share/virtual-drivers/.
        candidates.push_back((exeDir / ".." / ".." / "share" / "virtual-drivers").lexically_normal());
    }
#ifdef KEMOASIO_PRESETS_INSTALLED
    candidates.emplace_back(KEMOASIO_PRESETS_INSTALLED);
#endif
    return candidates;
}

std::vector<fs::path> presetDirectories() {
    std::vector<fs::path> found;
    for (const auto& dir : presetSearchPath()) {
        std::error_code ec;
        if (fs::is_directory(dir, ec)) found.push_back(dir);
    }
    return found;
}

fs::path findPreset(const std::string& name) {
    for (const auto& dir : presetDirectories()) {
        std::error_code ec;
        const fs::path preset = dir / (name + ".json");
        if (fs::is_regular_file(preset, ec)) return preset;
    }
    std::string searched;
    for (const auto& dir : presetSearchPath()) searched += (searched.empty() ? "" : ", ") + dir.string();
    throw ToolError("the preset " + name + ".json is in none of " + searched);
}

void checkDescriptionFile(const fs::path& path, const std::string& namedBy) {
    std::error_code ec;
    const std::string named = "cannot read the virtual driver description '" + path.string() + "' (" + namedBy + ")";
    if (!fs::exists(path, ec)) throw usageError(named + ": no such file");
    if (fs::is_directory(path, ec)) throw usageError(named + ": it is a folder");
    errno = 0;
    if (!std::ifstream(path)) throw usageError(named + (errno != 0 ? ": " + std::string(std::strerror(errno)) : ""));
}

fs::path resolveVirtualDrivers(const std::string& fileOrModel) {
    std::error_code ec;
    const fs::path given(fileOrModel);
    if (fs::is_regular_file(given, ec)) {
        checkDescriptionFile(given, "--virtual");
        return fs::absolute(given, ec);
    }
    const bool looksLikeFile = fileOrModel.find('/') != std::string::npos || given.extension() == ".json";
    if (!looksLikeFile && !fileOrModel.empty()) {
        for (const auto& dir : presetDirectories()) {
            const fs::path preset = dir / (fileOrModel + ".json");
            if (fs::is_regular_file(preset, ec)) return preset;
        }
    }
    if (looksLikeFile) checkDescriptionFile(given, "--virtual");
    throw usageError("--virtual '" + fileOrModel + "' is neither a file nor a preset (presets: " + presetNames() + ")");
}

}  // namespace kemoasio_tool
