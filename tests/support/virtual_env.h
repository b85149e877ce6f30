// Points the back end at a virtual driver description for a test's lifetime.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace kemo::test {

// count channel names "<stem> 1" ... "<stem> <count>".
inline std::vector<std::string> channelNames(const std::string& stem, int count) {
    std::vector<std::string> names;
    for (int k = 1; k <= count; ++k) names.push_back(stem + " " + std::to_string(k));
    return names;
}

class VirtualDrivers {
  public:
    explicit VirtualDrivers(const std::string& json)
        : file_(std::make_unique<TempFile>(json)), env_("KEMOASIO_VIRTUAL_DRIVERS", file_->path()) {}
    const std::string& path() const { return file_->path(); }

  private:
    std::unique_ptr<TempFile> file_;
    ScopedEnv env_;
};

}  // namespace kemo::test
