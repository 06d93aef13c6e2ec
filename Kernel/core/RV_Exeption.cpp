/*
 * Builds the engine's exceptions and their text. The source path is cut to a module name at
 * construction, while the text is put together only when GetText or what asks for it. The fatal
 * kind sets the player's text and the flags after the base is built.
 */
#include "Kernel/core/RV_Exeption.h"

#include "Kernel/core/RV_TextFormat.h"

CRV_Exeption::CRV_Exeption(const char* sourcePath, int line, std::string message)
    : m_szMessage(std::make_shared<const std::string>(std::move(message))), m_nLine(line),
      m_szModule(ModuleNameFromPath(sourcePath)) {}

// m_szMessage stays null here; an empty message is not the same, as GetText still adds the colon
// and line feed for it.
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
        // The returned pointer must outlive this call, so the text is built once and kept in
        // m_what.
        if (!m_what)
            m_what = std::make_shared<const std::string>(GetText());
        return m_what->c_str();
    } catch (...) {
        // Building the text may itself throw, and an exception leaving a noexcept function would
        // end the program.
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
