// The virtual ASIO driver takes any path Windows takes: a description file
// of 600 characters and more, in a user's folder named in Cyrillic, CJK or
// emoji, registers with regsvr32 /i:PATH (DllInstall) and with
// KEMOASIO_ASIO_DRIVERS, is stored exactly and is found by init; the audit
// file may lie there too. A path that names no file is refused at
// registration, leaving the registration as it was.
#include <windows.h>
#include <cwchar>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "driver_fixture.h"

namespace {

using asio_test::asioKey;
using asio_test::createDriver;
using asio_test::kDriverView;
using asio_test::onAnotherThread;
using asio_test::PrivateAudit;
using asio_test::useDescription;

std::wstring tempFolder() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    return std::wstring(folder, n);
}

// A full path as the wide-character APIs open it at any length.
std::wstring extended(const std::wstring& path) { return L"\\\\?\\" + path; }

// Makes every folder of the file at `path`.
void makeFoldersOf(const std::wstring& path) {
    for (std::size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        CreateDirectoryW(extended(path.substr(0, at)).c_str(), nullptr);
}

bool writeFile(const std::wstring& path, const std::string& text) {
    makeFoldersOf(path);
    const HANDLE file =
        CreateFileW(extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
    CloseHandle(file);
    return ok;
}

std::string readFile(const std::wstring& path) {
    const HANDLE file = CreateFileW(extended(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(no file)";
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    CloseHandle(file);
    return text;
}

// A string value of the registry at any length, or "(none)".
std::wstring registryWide(const std::string& key, const wchar_t* name) {
    const std::wstring wideKey(key.begin(), key.end());
    DWORD bytes = 0;
    const DWORD flags = RRF_RT_REG_SZ | kDriverView;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, wideKey.c_str(), name, flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return L"(none)";
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, wideKey.c_str(), name, flags, nullptr, value.data(), &bytes) != ERROR_SUCCESS)
        return L"(none)";
    value.resize(wcslen(value.c_str()));
    return value;
}

std::string description(const std::string& name) {
    return "{\"devices\": [{\"name\": \"" + name + "\", \"inputs\": [\"In 1\"], \"outputs\": [\"Out 1\"]}]}";
}

// `folder` followed by folders of about 100 characters and the file name,
// exactly `length` characters in all.
std::wstring pathOfLength(const std::wstring& folder, const std::wstring& file, std::size_t length) {
    std::wstring path = folder;
    while (path.size() + 101 + file.size() < length)
        path += L"a folder of a hundred characters " + std::wstring(66, L'x') + L"\\";
    const std::size_t last = length - path.size() - file.size() - 1;
    return path + std::wstring(last, L'y') + L"\\" + file;
}

std::string nameOf(IASIO* asio) {
    char name[64] = {};
    asio->getDriverName(name);
    return name;
}

// The name of the device an instance of device 0 serves after init, or
// what init says when it fails.
std::string servedName() {
    IASIO* asio = createDriver(0);
    if (asio == nullptr) return "(no instance)";
    std::string name;
    if (asio->init(nullptr) == ASIOTrue) {
        name = nameOf(asio);
    } else {
        char message[128] = {};
        asio->getErrorMessage(message);
        name = std::string("(init failed: ") + message + ")";
    }
    asio->Release();
    return name;
}

class Paths : public asio_test::DriverFixture {
  protected:
    void TearDown() override {
        SetEnvironmentVariableW(L"KEMOASIO_ASIO_DRIVERS", nullptr);
        asio_test::DriverFixture::TearDown();
    }
    const std::wstring base = tempFolder() + L"kemo-asio-paths\\";
};

TEST_F(Paths, AnyPathWindowsTakesRegistersAndIsFound) {
    struct Case {
        const char* what;
        std::wstring path;
    } cases[] = {
        {"600 characters", pathOfLength(base, L"description.json", 600)},
        {"Cyrillic", base + L"Пользователь\\Звуковая карта.json"},
        {"CJK", base + L"用户\\音频设备.json"},
        {"emoji", base + L"🎛️ mixer\\🎚 levels.json"},
        {"all of them, 700 characters",
         pathOfLength(base + L"Пользователь 用户 🎛️\\", L"ёжик 音频 🎚.json", 700)},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.what);
        const std::string name = "Path Device " + std::to_string(k);
        ASSERT_TRUE(writeFile(c.path, description(name)));

        // regsvr32 /i:"PATH", then a host without the variable.
        SetEnvironmentVariableW(L"KEMOASIO_ASIO_DRIVERS", nullptr);
        ASSERT_EQ(dll.install(true, (L"\"" + c.path + L"\"").c_str()), S_OK);
        EXPECT_TRUE(registryWide(asioKey(0), L"DescriptionFile") == c.path) << "stored otherwise";
        EXPECT_EQ(servedName(), name);

        // The variable wins over a registration of another file.
        useDescription(preset);
        ASSERT_EQ(dll.call("DllRegisterServer"), S_OK);
        SetEnvironmentVariableW(L"KEMOASIO_ASIO_DRIVERS", c.path.c_str());
        EXPECT_EQ(servedName(), name);
        ASSERT_EQ(dll.call("DllRegisterServer"), S_OK);
        EXPECT_TRUE(registryWide(asioKey(0), L"DescriptionFile") == c.path) << "stored otherwise";

        // The audit file in the same folder.
        PrivateAudit saved;
        const std::wstring auditPath = c.path.substr(0, c.path.rfind(L'\\')) + L"\\audit ✓.txt";
        DeleteFileW(extended(auditPath).c_str());
        SetEnvironmentVariableW(L"KEMOASIO_ASIO_AUDIT", auditPath.c_str());
        IASIO* asio = createDriver(0);
        ASSERT_NE(asio, nullptr);
        ASSERT_EQ(asio->init(nullptr), ASIOTrue);
        onAnotherThread([&] {
            long inputs = 0, outputs = 0;
            asio->getChannels(&inputs, &outputs);
        });
        asio->Release();
        EXPECT_EQ(readFile(auditPath).rfind("getChannels: called on thread 0x", 0), 0u) << readFile(auditPath);
    }
}

TEST_F(Paths, APathThatNamesNoFileIsRefusedAtRegistration) {
    const std::wstring kept = base + L"Пользователь\\kept.json";
    ASSERT_TRUE(writeFile(kept, description("Kept Device")));
    SetEnvironmentVariableW(L"KEMOASIO_ASIO_DRIVERS", nullptr);
    ASSERT_EQ(dll.install(true, kept.c_str()), S_OK);
    struct Case {
        const char* what;
        std::wstring path;
    } cases[] = {
        {"a folder", base + L"Пользователь"},
        {"a missing file in a Cyrillic folder", base + L"Пользователь\\нет такого.json"},
        {"a missing file 600 characters long", pathOfLength(base, L"missing.json", 600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dll.install(true, c.path.c_str()), E_FAIL);
        SetEnvironmentVariableW(L"KEMOASIO_ASIO_DRIVERS", c.path.c_str());
        EXPECT_EQ(dll.call("DllRegisterServer"), E_FAIL);
        // init with the variable fails; without it the registration as it
        // was serves its file.
        EXPECT_EQ(servedName().rfind("(init failed: ", 0), 0u);
        SetEnvironmentVariableW(L"KEMOASIO_ASIO_DRIVERS", nullptr);
        EXPECT_TRUE(registryWide(asioKey(0), L"DescriptionFile") == kept);
        EXPECT_EQ(servedName(), "Kept Device");
    }
}

}  // namespace
