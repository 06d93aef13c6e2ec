#pragma once
// Helpers for the tests of the resource readers: the message of a fatal error, and a session log
// in a temporary file whose lines a test can inspect.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "tests/support/ContentFixture.h"

// The message of the CRV_FatalExeption that `f` throws, with its report flag; "<no throw>" when
// it does not throw.
inline std::string FatalMessage(const std::function<void()>& f, bool* report = nullptr) {
    try {
        f();
    } catch (const CRV_FatalExeption& e) {
        if (report)
            *report = e.m_bReport != 0;
        return e.m_szMessage ? *e.m_szMessage : std::string();
    }
    return "<no throw>";
}

class ScopedLog {
public:
    ScopedLog() : m_path(m_folder.Path() + "/Exception.log"), m_log(m_path, std::nullopt) {
        m_log.Open();
    }
    std::string Text() const {
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    int Count(const std::string& needle) const {
        const std::string text = Text();
        int n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    }

private:
    content::testing::TempFolder m_folder;
    std::string m_path;
    CRV_Log m_log;
};
