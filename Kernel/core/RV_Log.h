#pragma once
// The session log "Exception.log": Windows-1251 lines, every write flushed so the log survives a
// crash. Emptied when it has grown past 100000 bytes.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class CRV_Log {
public:
    static constexpr long kSizeLimit = 100000;

    // The version text comes from the build's file version.
    explicit CRV_Log(std::string path);
    // Tests: an explicit version text, or none (std::nullopt).
    CRV_Log(std::string path, std::optional<std::string> version);
    ~CRV_Log();
    CRV_Log(const CRV_Log&) = delete;
    CRV_Log& operator=(const CRV_Log&) = delete;

    // Opens (appends, or starts anew past the limit), makes this the global log and writes the
    // session's opening lines. A file that cannot be opened leaves the log closed and silent; so
    // does anything but a regular file (a symbolic link is not followed, a FIFO not waited on).
    void Open();
    // Opens the file to end a session that an earlier process began and could not end (the
    // crash-report run after a crash): no opening lines; Close writes the closing ones.
    void OpenToEnd();
    // Writes the text verbatim; a '%' is just a '%'.
    CRV_Log& Write(const char* text);
    CRV_Log& Write(std::string_view text);
    CRV_Log& Write(const std::string& text) { return Write(std::string_view(text)); }
    CRV_Log& WriteInt(int32_t value); // "%d"
    CRV_Log& WriteHex(int32_t value); // "0x%x"
    CRV_Log& WriteFloat(float value); // "%.3f"
    // Writes the session's closing lines and closes the file. Also run by the destructor.
    void Close();

    bool IsOpen() const { return m_pFile != nullptr; }
    const std::string& GetPath() const { return m_szPath; }
    // Why the last Open or OpenToEnd left the log closed (empty when it opened).
    const std::string& GetOpenError() const { return m_szOpenError; }
    const std::optional<std::string>& GetVersion() const { return m_szVersion; }
    // The open file's descriptor (-1 when closed), for the crash writer's write(2).
    int GetFd() const;

private:
    // A write of the Parts: restarts the file first when it has grown past the limit.
    void WriteLocked(std::string_view text);
    // The session's own opening and closing lines: never restart in between, so a header is
    // never cut apart and the lines before END (a crash report) are never wiped at Close.
    void PutLocked(std::string_view text);

    FILE* m_pFile = nullptr;
    std::string m_szPath;
    std::optional<std::string> m_szVersion;
    std::string m_szOpenError;
    long m_nSize = 0; // bytes in the file, kept by hand: ftell of a fresh append stream is not it
    mutable std::mutex m_mutex;
};

// The one session log; null until the top level creates it.
extern CRV_Log* g_pLog;

// The session log to write to: g_pLog, or a closed log that drops every line while there is none
// (tests, tools, start-up before the log opens). Every engine and game line goes through it:
//     RV_GetLog().Write("WARNING: ").WriteInt(n).Write("\n");
CRV_Log& RV_GetLog();
