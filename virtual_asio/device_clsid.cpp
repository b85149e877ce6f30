/*
 * Turns a device number into a class id and back: the number sits in the last byte, and the way
 * back accepts an id only if everything before that byte matches device 0's.
 */
#include "device_clsid.h"

#include <cstdio>

namespace kemo::virtual_asio {

CLSID deviceClsid(int device) {
    CLSID id{};
    id.Data1 = 0x4B454D4Ful;
    id.Data2 = 0x5653;
    id.Data3 = 0x4153;
    id.Data4[0] = 0x49;
    id.Data4[1] = 0x4F;
    id.Data4[7] = static_cast<unsigned char>(device);
    return id;
}

int deviceOfClsid(REFCLSID clsid) {
    const CLSID base = deviceClsid(0);
    if (clsid.Data1 != base.Data1 || clsid.Data2 != base.Data2 || clsid.Data3 != base.Data3) return -1;
    for (int i = 0; i < 7; ++i) {
        if (clsid.Data4[i] != base.Data4[i]) return -1;
    }
    return clsid.Data4[7];
}

std::string clsidText(int device) {
    char text[40];
    // Masked to one byte, as in deviceClsid: device 10 ends in 0A.
    std::snprintf(text, sizeof text, "{4B454D4F-5653-4153-494F-0000000000%02X}", static_cast<unsigned>(device) & 0xFFu);
    return text;
}

}  // namespace kemo::virtual_asio
