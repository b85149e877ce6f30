// One run of the library: logging, ASIO_Initialize, ASIO_Terminate.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KemoASIO.h"

namespace kemoasio_tool {

struct SessionOptions {
    std::optional<std::string> virtualDrivers;  // --virtual FILE|MODEL
    bool log = false;                           // --log: the library's lines on stderr
    std::string jackName = "kemoasio";          // --jack-name: the JACK client of PortAudio's JACK host API
};

class Session {
  public:
    // Selects the virtual drivers (when asked), starts the library, and
    // throws a ToolError with the reason when it does not start.
    explicit Session(const SessionOptions& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Every device with its channel names, fetched once.
    const GenericDeviceInfo& devices();
    // The rate device `number` (1-based) runs at now, as its driver reports
    // it; 0 when the library did not say.
    double deviceRate(int number);
    // Number of device blocks that hold a device.
    int listedDevices();
    // The device of a 1-based number from the command line; throws when there is none.
    const GenericDevice& device(int number);
    // The number of the device that --device names: by its number, its
    // whole name, or a part of its name that only one device has (any
    // case). Throws naming the candidates when the part fits several, or
    // the devices when none.
    int deviceNumber(const std::string& numberOrName);

    // The library's last line from the named export that reports a problem,
    // or its last line at all, for an error message ("" when logging caught none).
    static std::string lastLine(const std::string& function);
    // The lines collected from the named export, oldest first.
    static std::vector<std::string> lines(const std::string& function);
    // Forgets the lines collected so far, so that a failure is explained by
    // the lines of the call that failed.
    static void forgetLines();
    // " (library: <line>)" when there is such a line, "" otherwise.
    static std::string because(const std::string& function);

  private:
    std::unique_ptr<GenericDeviceInfo> info_;
};

}  // namespace kemoasio_tool
