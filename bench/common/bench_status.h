#pragma once

// std
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Kilobytes of a line of /proc/self/status ("VmHWM", "VmRSS"); -1 when it
// cannot be read.
inline long long statusKb(const char* key)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long long value = -1;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0 && line[n] == ':') {
            value = std::atoll(line + n + 1);
            break;
        }
    std::fclose(f);
    return value;
}
