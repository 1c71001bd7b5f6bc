// Shared pieces of the console tests: a language table whose texts name
// their keys (keylang.h), and a catcher of everything the console prints.
#pragma once

#include <map>
#include <string>

#include "console/conout.h"
#include "keylang.h"

class ConCapture {
public:
    ConCapture() { ConSetSink(&ConCapture::Sink, this); }
    ~ConCapture() { ConSetSink(nullptr, nullptr); }
    const std::wstring& Text() const { return m_strText; }
    void Clear() { m_strText.clear(); }

private:
    static void Sink(const std::wstring& strText, void* pContext)
    {
        static_cast<ConCapture*>(pContext)->m_strText += strText;
    }
    std::wstring m_strText;
};
