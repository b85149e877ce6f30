/*
 * Sets environment variables and writes temporary files, with destructors that undo both;
 * ScopedEnv objects on one variable must therefore go in the reverse order of their making.
 */
#include "support/test_env.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace kemo::test {

void setEnv(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // On Windows an empty value removes the variable, so nullopt and an empty string do the same.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
#endif
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    setEnv(name_, value);
}

ScopedEnv::~ScopedEnv() { setEnv(name_, previous_); }

TempFile::TempFile(const std::string& content, const std::string& suffix) {
    static std::atomic<int> counter{0};
#ifdef _WIN32
    const int pid = _getpid();
#else
    const int pid = static_cast<int>(getpid());
#endif
    path_ = (std::filesystem::temp_directory_path() /
             ("kemoasio-test-" + std::to_string(pid) + "-" + std::to_string(counter++) + suffix))
                .string();
    // The temporary stream closes at the end of this statement, so the content is flushed before
    // the constructor returns.
    std::ofstream(path_, std::ios::binary) << content;
}

TempFile::~TempFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

}  // namespace kemo::test
