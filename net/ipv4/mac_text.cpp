#include "net/ipv4/mac_text.h"

#include <cstdio>
#include <cstring>

char* FormatMacAddress(char* buffer, size_t size, const uint8_t mac[6], unsigned style) {
    if (!buffer || size == 0) return buffer;
    if (!mac) {
        buffer[0] = '\0';
        return buffer;
    }
    // One literal format per style, so the compiler checks each of them.
    switch (style) {
        case 1:
            snprintf(buffer, size, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3],
                     mac[4], mac[5]);
            break;
        case 2:
            snprintf(buffer, size, "%02x%02x.%02x%02x.%02x%02x", mac[0], mac[1], mac[2], mac[3],
                     mac[4], mac[5]);
            break;
        case 3:
            snprintf(buffer, size, "%02X%02X%02X-%02X%02X%02X", mac[0], mac[1], mac[2], mac[3],
                     mac[4], mac[5]);
            break;
        default:
            snprintf(buffer, size, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                     mac[4], mac[5]);
            break;
    }
    return buffer;
}

bool ParseMacAddress(uint8_t mac[6], const char* text) {
    if (!mac || !text) return false;
    unsigned char bytes[6];
    if (sscanf(text, "%2hhx:%2hhx:%2hhx:%2hhx:%2hhx:%2hhx", &bytes[0], &bytes[1], &bytes[2],
               &bytes[3], &bytes[4], &bytes[5]) != 6)
        return false;
    memcpy(mac, bytes, sizeof(bytes));
    return true;
}
