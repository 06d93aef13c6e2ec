/*
 * Keeps the session log: Open or OpenToEnd opens the file and makes the log global, the Write
 * family appends to it, and Close ends the session. Text written by callers passes through
 * WriteLocked, which may empty an overgrown file first, while the session's own lines go straight
 * to PutLocked. Both expect m_mutex to be held already.
 */
#include "Kernel/core/RV_Log.h"

#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/core/RV_Version.h"
#include "platform/base/Files.h"

CRV_Log* g_pLog = nullptr;

CRV_Log& RV_GetLog() {
    // Never opened, so its writes do nothing; it has no path to open by mistake.
    static CRV_Log silent{std::string(), std::nullopt};
    return g_pLog ? *g_pLog : silent;
}

namespace {

const char kRule[] = "---------------------------------------------------------\n"; // 57 '-'
// 57 dashes, the line feed and the terminating zero.
static_assert(sizeof kRule == 57 + 2);

std::string BuildVersionText() {
    const uint32_t ms = VELMORIN_FILE_VERSION_MS;
    const uint32_t ls = VELMORIN_FILE_VERSION_LS;
    return FormatString("%d.%d.%d.%d", static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF),
                        static_cast<int>(ls >> 16), static_cast<int>(ls & 0xFFFF));
}

} // namespace

CRV_Log::CRV_Log(std::string path) : CRV_Log(std::move(path), BuildVersionText()) {}

CRV_Log::CRV_Log(std::string path, std::optional<std::string> version)
    : m_szPath(std::move(path)), m_szVersion(std::move(version)) {}

CRV_Log::~CRV_Log() {
    Close();
    // Another log may have become the global one since, and must stay so.
    if (g_pLog == this)
        g_pLog = nullptr;
}

void CRV_Log::Open() {
    {
        std::lock_guard lock(m_mutex);
        if (m_pFile)
            return;
        long len = 0;
        m_pFile = plat::OpenForAppending(m_szPath, &len, &m_szOpenError);
        // If emptying fails, len keeps the old size, so the next Write tries again.
        if (m_pFile && len > kSizeLimit && plat::EmptyAppendedFile(m_pFile))
            len = 0;
        m_nSize = len;
    }
    // Set even when opening failed: RV_GetLog then returns this log, whose writes do nothing.
    g_pLog = this;
    std::lock_guard lock(m_mutex);
    if (!m_pFile)
        return;
    PutLocked(kRule);
    const std::string when = GetDateTimeText(true);
    if (m_szVersion)
        PutLocked(FormatString("BEGIN DEMO SESSION: %s %s   (Build:%d)\n", m_szVersion->c_str(),
                               when.c_str(), VELMORIN_BUILD_NUMBER));
    else
        PutLocked(FormatString("BEGIN DEMO SESSION: %s\n", when.c_str()));
}

void CRV_Log::OpenToEnd() {
    {
        std::lock_guard lock(m_mutex);
        if (m_pFile)
            return;
        long len = 0;
        m_pFile = plat::OpenForAppending(m_szPath, &len, &m_szOpenError);
        m_nSize = len;
    }
    g_pLog = this;
}

void CRV_Log::WriteLocked(std::string_view text) {
    if (!m_pFile)
        return;
    // The size is checked before the write, so one text may pass the limit: at 99990 bytes a
    // 50-byte text still goes in, and at 100040 the next one empties the file first.
    if (m_nSize > kSizeLimit) {
        // Start the file anew (the same file, never one a new name may point to now); the text
        // below becomes its first line.
        if (plat::EmptyAppendedFile(m_pFile))
            m_nSize = 0;
    }
    PutLocked(text);
}

void CRV_Log::PutLocked(std::string_view text) {
    if (!m_pFile)
        return;
    const size_t n = std::fwrite(text.data(), 1, text.size(), m_pFile);
    // Counts the bytes fwrite accepted, not those asked for.
    m_nSize += static_cast<long>(n);
    std::fflush(m_pFile);
}

CRV_Log& CRV_Log::Write(const char* text) {
    if (text)
        Write(std::string_view(text));
    return *this;
}

CRV_Log& CRV_Log::Write(std::string_view text) {
    std::lock_guard lock(m_mutex);
    WriteLocked(text);
    return *this;
}

CRV_Log& CRV_Log::WriteInt(int32_t value) {
    return Write(FormatString("%d", value));
}

CRV_Log& CRV_Log::WriteHex(int32_t value) {
    return Write(FormatString("0x%x", static_cast<unsigned>(value)));
}

CRV_Log& CRV_Log::WriteFloat(float value) {
    return Write(FormatString("%.3f", static_cast<double>(value)));
}

void CRV_Log::Close() {
    std::lock_guard lock(m_mutex);
    // Makes a second call harmless, such as the destructor's after an explicit Close: the closing
    // lines are written once.
    if (!m_pFile)
        return;
    const std::string when = GetDateTimeText(true);
    // PutLocked rather than Write, which would lock the mutex this thread already holds.
    if (m_szVersion)
        PutLocked(FormatString("END SESSION: %s %s\n", m_szVersion->c_str(), when.c_str()));
    else
        PutLocked(FormatString("END SESSION: %s\n", when.c_str()));
    PutLocked(kRule);
    std::fclose(m_pFile);
    m_pFile = nullptr;
}

int CRV_Log::GetFd() const {
    std::lock_guard lock(m_mutex);
    return m_pFile ? fileno(m_pFile) : -1;
}
