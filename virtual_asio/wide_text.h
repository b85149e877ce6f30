// Text as Windows takes it: paths and environment values go through the
// wide-character APIs in UTF-16, with no fixed-size buffer, so that any
// path Windows takes works (long ones, a user's folder in any script);
// inside the driver, text (messages, the description's JSON) is UTF-8.
#pragma once

#include <string>

namespace kemo::virtual_asio {

std::wstring widened(const std::string& utf8);
// UTF-8; what is not valid UTF-16 becomes U+FFFD.
std::string narrowed(const std::wstring& wide);

// The variable's value, of any length; false when it is unset or empty.
bool environmentValue(const wchar_t* name, std::wstring& value);

// The full path of `path`, of any length; `path` itself when Windows makes
// none.
std::wstring fullPathOf(const std::wstring& path);

// Windows opens a path of MAX_PATH characters or more only in its
// extended-length form (\\?\C:\... or \\?\UNC\server\share\...), whether
// long paths are enabled on the machine or not. `path` (a full path, from
// fullPathOf) as CreateFileW takes it.
std::wstring openablePath(const std::wstring& path);

// What Windows says of an error code, on one line.
std::string systemMessage(unsigned long code);

}  // namespace kemo::virtual_asio
