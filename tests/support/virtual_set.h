// Virtual driver sets described in the test itself, and a fixture that
// leaves the library and the back end stopped around every test.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/virtual_env.h"

namespace kemo::test {

struct VirtualDevice {
    std::string name;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
};

// A device of the MOTU driver with these input names and two outputs.
VirtualDevice motuDevice(std::vector<std::string> inputs);
// A device that no rule recognises.
VirtualDevice plainDevice(const std::string& name, int inputs = 2, int outputs = 2);

// Writes the description file and points KEMOASIO_VIRTUAL_DRIVERS at it
// for its lifetime. faults: call name ("initialize", "deviceCount",
// "terminate", ...) to the error code it fails with.
class VirtualSet {
  public:
    explicit VirtualSet(const std::vector<VirtualDevice>& devices, const std::map<std::string, int>& faults = {});

  private:
    std::unique_ptr<VirtualDrivers> drivers_;
};

// Stops the library and drains every counted start of the back end, before
// and after each test, so no test sees another's state.
class StoppedLibrary : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    static void stopEverything();
};

}  // namespace kemo::test
