#include "wide_text.h"

#include <windows.h>

namespace kemo::virtual_asio {

std::wstring widened(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrowed(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

bool environmentValue(const wchar_t* name, std::wstring& value) {
    // The value may change between the calls: ask again until it fits.
    for (DWORD size = 256;;) {
        std::wstring text(size, L'\0');
        const DWORD n = GetEnvironmentVariableW(name, text.data(), size);
        if (n == 0) return false;
        if (n < size) {
            text.resize(n);
            value = std::move(text);
            return true;
        }
        size = n;
    }
}

std::wstring fullPathOf(const std::wstring& path) {
    for (DWORD size = MAX_PATH;;) {
        std::wstring full(size, L'\0');
        const DWORD n = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
        if (n == 0) return path;
        if (n < size) {
            full.resize(n);
            return full;
        }
        size = n;
    }
}

std::wstring openablePath(const std::wstring& path) {
    if (path.size() < MAX_PATH || path.rfind(L"\\\\?\\", 0) == 0) return path;
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
    if (path.rfind(L"\\\\", 0) == 0 && path.rfind(L"\\\\.\\", 0) != 0) return L"\\\\?\\UNC\\" + path.substr(2);
    return path;
}

std::string systemMessage(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == L' ' || message.back() == L'.')) message.pop_back();
    const std::string number = "Windows error " + std::to_string(code);
    return message.empty() ? number : narrowed(message) + ", " + number;
}

}  // namespace kemo::virtual_asio
