#pragma once
// Text formatting the engine shares: printf into a bounded string, module names of source paths,
// the date and time text of log lines, and resource IDs as printf arguments.
#include <cstdint>
#include <string>

// The part of a source path behind its last '\' or '/' (the whole path when it has neither).
const char* ModuleNameFromPath(const char* path);

// printf into at most 1023 characters (a longer result is cut there). Outside text (names,
// paths) must only ever be an argument, never the format.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The date in the user's short form, three blanks, the time (with seconds unless told not to).
std::string GetDateTimeText(bool withSeconds = true);

// A 32-bit resource ID as a "%ld" argument: 0xFFFFFFFF prints as -1.
inline long IdArg(uint32_t id) {
    return static_cast<long>(static_cast<int32_t>(id));
}
