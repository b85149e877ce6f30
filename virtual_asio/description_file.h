// The description file the driver serves, in the JSON format of the
// library's in-process virtual drivers and read by the same parser, with
// each device's "asio" object on top. The file is the one
// KEMOASIO_ASIO_DRIVERS names in the environment of the process that loads
// the driver; without the variable, the one the registration remembers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "virtual_model/description.h"
#include "asio_behaviour.h"

namespace kemo::virtual_asio {

inline constexpr const char* kDescriptionVariable = "KEMOASIO_ASIO_DRIVERS";

// The variable's value; false when it is unset or empty.
bool descriptionVariable(std::string& path);

// A description file as read: its devices, how each behaves as an ASIO
// driver, and the stamp of its text (sent_messages.h).
struct DescriptionFile {
    virtual_model::Description description;
    std::vector<AsioBehaviour> behaviours;
    std::uint64_t stamp = 0;
};

// Reads and checks the file at `path`, the devices' "asio" objects too. On
// failure returns false and says why in `problem` (unreadable file, or the
// field that is wrong and what is wrong with it).
bool loadDescriptionAt(const std::string& path, DescriptionFile& out, std::string& problem);

// The file an instance of `device` serves: the variable's when set, else
// the one its registration remembers.
bool descriptionPathFor(int device, std::string& path, std::string& problem);

}  // namespace kemo::virtual_asio
