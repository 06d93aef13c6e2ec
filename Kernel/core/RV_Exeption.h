#pragma once
// Engine exceptions. Only the program's top level catches them.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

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
