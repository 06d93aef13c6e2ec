/*
 * Cuts source paths to file names, formats text through a fixed stack buffer and fetches date text
 * from the platform layer.
 */
#include "Kernel/core/RV_TextFormat.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/base/DateTime.h"

const char* ModuleNameFromPath(const char* path) {
    if (!path)
        return "";
    const char* name = path;
    // The last separator wins, and the result points into path: "a/b\c.cpp" gives "c.cpp", "a/" an
    // empty name.
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name;
}

std::string FormatString(const char* format, ...) {
    char scratch[1024];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    if (n < 0)
        return std::string();
    // On a cut, n is the full untruncated length, so the text is measured in the buffer instead.
    return std::string(scratch, std::strlen(scratch));
}

std::string GetDateTimeText(bool withSeconds) {
    return plat::LocalDateTimeText(withSeconds);
}
