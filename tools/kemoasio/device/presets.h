// The presets of the virtual drivers: description files named after a model
// (ftu.json, traveler.json...) in a folder next to the installed tool or the
// unpacked Windows archive's (a tool run from its build folder finds the
// source tree's there through a link), or in the install datadir (not on
// Windows).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kemoasio_tool {

// Folders searched, in order, whether they exist or not.
std::vector<std::filesystem::path> presetSearchPath();
// Those of them that exist.
std::vector<std::filesystem::path> presetDirectories();
// A preset by name ("ftu"); throws naming the folders searched when none has it.
std::filesystem::path findPreset(const std::string& name);

// A description file named by --virtual or KEMOASIO_VIRTUAL_DRIVERS (namedBy
// says which): throws a usage error naming it when it does not exist, is a
// folder or cannot be read.
void checkDescriptionFile(const std::filesystem::path& path, const std::string& namedBy);

// "--virtual FILE|MODEL": an existing file is taken as it is; otherwise a
// preset by name. Throws naming the presets when neither fits.
std::filesystem::path resolveVirtualDrivers(const std::string& fileOrModel);

}  // namespace kemoasio_tool
