/*
 * Runs the audio library for the life of one object and turns what the user typed into device
 * numbers. The library's log passes through collectLine into containers shared by the whole
 * process, from which error messages take their reason and deviceRate its answer. The callback
 * therefore has to be installed before ASIO_Initialize, whose failure is explained from the
 * collected lines. Device records are fetched on first use and kept, and lookups by number or name
 * read that copy.
 */
#include "session.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <vector>

#include "backend_chatter.h"
#include "errors.h"
#include "platform.h"
#include "presets.h"

namespace kemoasio_tool {
namespace {

// The library's log is always on: its recent lines explain a failure in the
// error message, and --log prints all of them as they come.
bool echoLog = false;
std::deque<std::string>& recentLines() {
    static std::deque<std::string> lines;
    return lines;
}

// The rate each device runs at now, from the library's description of the
// devices ("ASIO_GetGenericDeviceInfo: device 2 runs at 44100 Hz ..."):
// its C interface gives it in no record.
std::map<int, double>& deviceRates() {
    // Keys are the numbers in the log line, one below the tool's 1-based device numbers. A later
    // line for the same device overwrites its rate, and forgetLines leaves the map alone.
    static std::map<int, double> rates;
    return rates;
}

void noteDeviceRate(const std::string& line) {
    int device = 0;
    double rate = 0;
    // A result of 2 means that both numbers were read. "device 2 runs at 44100 Hz" stores 44100
    // under key 2, which deviceRate(3) returns.
    if (std::sscanf(line.c_str(), "ASIO_GetGenericDeviceInfo: device %d runs at %lf Hz", &device, &rate) == 2)
        deviceRates()[device] = rate;
}

extern "C" void KEMOASIO_CALL collectLine(const char* line) {
    // Called by the library on our thread; nothing may escape into it.
    try {
        if (line == nullptr) return;
        if (echoLog) std::fputs(line, stderr);
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // The rate is read first because the text is moved into the list below.
        noteDeviceRate(text);
        auto& lines = recentLines();
        lines.push_back(std::move(text));
        // Only the newest 200 lines are kept, so a lookup finds nothing from further back.
        if (lines.size() > 200) lines.pop_front();
    } catch (...) {
    }
}

}  // namespace

Session::Session(const SessionOptions& options) {
    // The inherited variable is checked only without the option, which would replace it anyway.
    if (const char* env = std::getenv("KEMOASIO_VIRTUAL_DRIVERS"); env && !options.virtualDrivers)
        checkDescriptionFile(env, "KEMOASIO_VIRTUAL_DRIVERS");
    if (options.virtualDrivers) {
        const auto path = resolveVirtualDrivers(*options.virtualDrivers);
        setEnvironment("KEMOASIO_VIRTUAL_DRIVERS", path.string());
        if (options.log) std::fprintf(stderr, "kemoasio: virtual drivers from %s\n", path.string().c_str());
    }
    echoLog = options.log;
    nameJackClient(options.jackName);
    ASIO_SetLogging(1, collectLine);
    const int result = ASIO_Initialize();
    if (result == 0) return;
    // A constructor that throws gets no destructor call, so the library is shut down here. The
    // collected lines outlive that, being static.
    ASIO_Terminate();
    const char* env = std::getenv("KEMOASIO_VIRTUAL_DRIVERS");
    // A description the virtual drivers refused: the parser's own reason
    // (file, place, field) says more than the back end's failure after it.
    const std::string marker = "Error in virtual driver description ";
    for (const auto& line : recentLines())
        if (const size_t at = line.find(marker); at != std::string::npos)
            throw ToolError("bad virtual driver description " + line.substr(at + marker.size()));
    const std::string where = env ? std::string(" with the virtual drivers of ") + env : std::string();
    if (result == -3) throw ToolError("cannot start the audio back end" + where + because("ASIO_Initialize"));
    throw ToolError("the audio back end cannot list its devices" + where + because("ASIO_Initialize"));
}

// Logging is switched off last, so lines written during ASIO_Terminate are still collected.
Session::~Session() {
    ASIO_Terminate();
    ASIO_SetLogging(0, nullptr);
}

const GenericDeviceInfo& Session::devices() {
    if (!info_) {
        auto info = std::make_unique<GenericDeviceInfo>();
        if (ASIO_GetGenericDeviceInfo(info.get()) != 0)
            throw ToolError("cannot describe the devices" + because("ASIO_GetGenericDeviceInfo"));
        // Stored only after the call succeeded: a failure leaves info_ empty and the next call
        // tries again.
        info_ = std::move(info);
    }
    return *info_;
}

double Session::deviceRate(int number) {
    // Called for its side effect: the fetch makes the library log the lines that fill the rate
    // map.
    devices();
    const auto it = deviceRates().find(number - 1);
    return it != deviceRates().end() ? it->second : 0;
}

int Session::listedDevices() {
    const int count = devices().deviceCount;
    // Keeps the count between 0 and 32, the bound that device() relies on when it indexes the
    // array.
    return count < 0 ? 0 : (count > 32 ? 32 : count);
}

const GenericDevice& Session::device(int number) {
    const int count = listedDevices();
    if (number < 1 || number > count)
        throw usageError("there is no device " + std::to_string(number) +
                         (count == 0   ? std::string(" (no devices are present)")
                          : count == 1 ? std::string(" (the only device is 1)")
                                       : " (devices are numbered 1 to " + std::to_string(count) + ")"));
    return devices().devices[number - 1];
}

int Session::deviceNumber(const std::string& numberOrName) {
    const size_t sign = numberOrName.rfind('-', 0) == 0 ? 1 : 0;  // "-1" is a number too, of no device
    if (numberOrName.size() > sign && numberOrName.find_first_not_of("0123456789", sign) == std::string::npos) {
        // At most nine characters reach std::stoi, which keeps the result within a 32-bit int;
        // 999999999 still fits.
        if (numberOrName.size() > 9) throw usageError("there is no device " + numberOrName);
        const int number = std::stoi(numberOrName);
        device(number);
        return number;
    }
    const auto lower = [](std::string text) {
        for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string wanted = lower(numberOrName);
    std::vector<int> matches;
    std::string all;
    for (int d = 1; d <= listedDevices(); ++d) {
        const std::string name = devices().devices[d - 1].name;
        all += (all.empty() ? "" : ", ") + std::to_string(d) + " '" + name + "'";
        // A whole name wins at once, even over earlier partial matches: with 'USB Audio' and 'USB'
        // present, usb gives 2.
        if (lower(name) == wanted) return d;
        // An empty text would be found in every name, so it is kept from matching.
        if (!wanted.empty() && lower(name).find(wanted) != std::string::npos) matches.push_back(d);
    }
    if (matches.size() == 1) return matches.front();
    if (matches.empty())
        throw usageError("no device is named '" + numberOrName + "'" +
                         (all.empty() ? std::string(" (no devices are present)") : " (devices: " + all + ")"));
    std::string candidates;
    for (int d : matches)
        candidates += (candidates.empty() ? "" : ", ") + std::to_string(d) + " '" + devices().devices[d - 1].name + "'";
    throw usageError("--device '" + numberOrName + "' fits several devices: " + candidates +
                     "; give more of the name, or the number");
}

std::string Session::lastLine(const std::string& function) {
    const std::string prefix = function + ": ";
    const auto& lines = recentLines();
    // Newest first, and problems before ordinary lines: an older line with Error is preferred to a
    // newer one without.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->rfind(prefix, 0) == 0 && it->find("Error") != std::string::npos) return *it;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->rfind(prefix, 0) == 0) return *it;
    return {};
}

std::vector<std::string> Session::lines(const std::string& function) {
    std::vector<std::string> found;
    for (const auto& line : recentLines())
        if (line.rfind(function + ": ", 0) == 0) found.push_back(line);
    return found;
}

void Session::forgetLines() { recentLines().clear(); }

std::string Session::because(const std::string& function) {
    const std::string line = lastLine(function);
    return line.empty() ? std::string() : " (library: " + line + ")";
}

}  // namespace kemoasio_tool
