#pragma once
// Engine exceptions and the shared message tables. Only the program's top level catches them.
#include <cstdint>
#include <exception>
#include <memory>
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

class CRV_Exeption : public std::exception {
public:
    CRV_Exeption(const char* sourcePath, int line, std::string message);
    // A null message gives the text without its ":\n<message>" tail.
    CRV_Exeption(const char* sourcePath, int line, std::nullptr_t);
    ~CRV_Exeption() override = default;

    // "Line %d in module %s throw exception:\n%s", or without the tail when there is no message.
    virtual std::string GetText() const;
    const char* what() const noexcept override;

    const char* m_szUserText = nullptr;             // static text for the player, may be null
    uint8_t m_bReport = 0;                          // 1: the top level offers a bug report
    uint8_t m_bSecondFlag = 0;                      // chosen by the throw site; not consulted
    std::shared_ptr<const std::string> m_szMessage; // may be null; shared by every copy
    uint8_t m_bFatal = 0;
    int32_t m_nLine = 0;
    const char* m_szModule = "";

private:
    mutable std::shared_ptr<const std::string> m_what;
};

class CRV_FatalExeption : public CRV_Exeption {
public:
    CRV_FatalExeption(const char* sourcePath, int line, std::string message, const char* userText,
                      bool report, bool secondFlag);
    CRV_FatalExeption(const char* sourcePath, int line, std::nullptr_t, const char* userText,
                      bool report, bool secondFlag);
};

// Throws CRV_FatalExeption from the current source line.
#define RV_THROW_FATAL(message, userText, report, second)                                          \
    throw CRV_FatalExeption(__FILE__, __LINE__, (message), (userText), (report), (second))

// The stream message table (Windows-1251 formats; "%s" = the resource name or path).
extern const char* const g_aStreamErrors[8];
// The IO message table ("%s" = name or path, "%ld" = resource ID through IdArg).
extern const char* const g_aIOErrors[7];

// The two shared texts for the player.
extern const char* const g_szDirectXUserText;
extern const char* const g_szInterfaceFileUserText;
