// Small portable helpers for tests: environment variables and temporary files.
#pragma once
#include <optional>
#include <string>

namespace kemo::test {

// Sets (or, with nullopt, removes) an environment variable for its lifetime
// and restores the previous value afterwards.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

void setEnv(const std::string& name, const std::optional<std::string>& value);

// A file in the system's temporary directory with the given content,
// removed when the object goes.
class TempFile {
  public:
    explicit TempFile(const std::string& content, const std::string& suffix = ".json");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace kemo::test
