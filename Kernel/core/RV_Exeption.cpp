#include "Kernel/core/RV_Exeption.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/base/DateTime.h"

const char* const g_aStreamErrors[8] = {
    "Ошибка при чтении из файла %s",
    "Ошибка при записи в файл %s",
    "Попытка чтения из неоткрытого для чтения файла",
    "Попытка записи в неоткрытый для записи файл",
    "Ошибочный формат файла %s",
    "Попытка чтения из неоткрытого для чтения файла",
    "Попытка записи в неоткрытый для записи файл",
    "Попытка записи в неоткрытый для записи файл %s",
};

const char* const g_aIOErrors[7] = {
    "Невозможно открыть файл %s для чтения.",
    "Невозможно открыть файл %s для записи.",
    "Попытка чтения файла по идентификатору %ld,\n не найденному в таблице имён",
    "Попытка записи файла по идентификатору %ld,\n не найденному в таблице имён",
    "Ошибочный формат файла %s",
    "Попытка чтения из неоткрытого для чтения файла",
    "Попытка записи в неоткрытый для записи файл %s",
};

const char* const g_szDirectXUserText = "Unable to initialize DirectX drivers.";
const char* const g_szInterfaceFileUserText =
    "Unable to locate interface file.\n It is possibly corrupted or\nhas an inproper version.\n"
    "You may need to reinstall the game.";

const char* ModuleNameFromPath(const char* path) {
    if (!path)
        return "";
    const char* name = path;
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
    return std::string(scratch, std::strlen(scratch));
}

std::string GetDateTimeText(bool withSeconds) {
    return plat::LocalDateTimeText(withSeconds);
}

CRV_Exeption::CRV_Exeption(const char* sourcePath, int line, std::string message)
    : m_szMessage(std::make_shared<const std::string>(std::move(message))), m_nLine(line),
      m_szModule(ModuleNameFromPath(sourcePath)) {}

CRV_Exeption::CRV_Exeption(const char* sourcePath, int line, std::nullptr_t)
    : m_nLine(line), m_szModule(ModuleNameFromPath(sourcePath)) {}

std::string CRV_Exeption::GetText() const {
    if (!m_szMessage)
        return FormatString("Line %d in module %s throw exception", m_nLine, m_szModule);
    // The message is appended, not formatted: it may be longer than the formatter's scratch.
    return FormatString("Line %d in module %s throw exception:\n", m_nLine, m_szModule) +
           *m_szMessage;
}

const char* CRV_Exeption::what() const noexcept {
    try {
        if (!m_what)
            m_what = std::make_shared<const std::string>(GetText());
        return m_what->c_str();
    } catch (...) {
        return "CRV_Exeption";
    }
}

CRV_FatalExeption::CRV_FatalExeption(const char* sourcePath, int line, std::string message,
                                     const char* userText, bool report, bool secondFlag)
    : CRV_Exeption(sourcePath, line, std::move(message)) {
    m_szUserText = userText;
    m_bReport = report ? 1 : 0;
    m_bSecondFlag = secondFlag ? 1 : 0;
    m_bFatal = 1;
}

CRV_FatalExeption::CRV_FatalExeption(const char* sourcePath, int line, std::nullptr_t,
                                     const char* userText, bool report, bool secondFlag)
    : CRV_Exeption(sourcePath, line, nullptr) {
    m_szUserText = userText;
    m_bReport = report ? 1 : 0;
    m_bSecondFlag = secondFlag ? 1 : 0;
    m_bFatal = 1;
}
