// What the tests of the carried-over queue share: the running Windows' folder
// in a private place, a boot-execute list in memory, and the hand-off file's
// text as the tests write and compare it (ASCII content, UTF-16LE bytes made
// here byte by byte rather than by the codec under test).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/ops/handoff.h"
#include "engine/winsvc/sys.h"
#include "platform/hive.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace handofftest {

// Makes the folder and names it as the running Windows' folder for the life
// of the object.
class WindowsFolder {
public:
    explicit WindowsFolder(const std::filesystem::path& folder) : m_folder(folder)
    {
        std::filesystem::create_directories(folder);
        // Whether this is WinPE is worked out once per process, from the
        // Windows folder: it must be the image Windows' answer for every
        // later test, not one taken while the folder is a host path.
        GetObjectSys()->IsWinPE();
        Set(folder.wstring());
    }
    ~WindowsFolder() { Set(std::wstring()); }
    WindowsFolder(const WindowsFolder&) = delete;
    WindowsFolder& operator=(const WindowsFolder&) = delete;
    std::filesystem::path File() const { return m_folder / "kvzx.ini"; }
    const std::filesystem::path& Folder() const { return m_folder; }

private:
    static void Set(const std::wstring& strValue)
    {
#ifdef _WIN32
        ::SetEnvironmentVariableW(L"ZELTRIX_WINDOWS", strValue.empty() ? nullptr : strValue.c_str());
#else
        if (strValue.empty())
            ::unsetenv("ZELTRIX_WINDOWS");
        else
            ::setenv("ZELTRIX_WINDOWS", std::filesystem::path(strValue).string().c_str(), 1);
#endif
    }
    std::filesystem::path m_folder;
};

// A boot-execute list in memory, installed for its life.
class MemBootExecute : public IBootExecuteStore {
public:
    MemBootExecute() { m_pPrevious = SetBootExecuteStore(this); }
    ~MemBootExecute() override { SetBootExecuteStore(m_pPrevious); }
    long Read(std::vector<std::wstring>* pList, uint32_t* pType) override
    {
        if (!m_bPresent)
            return static_cast<long>(ERROR_FILE_NOT_FOUND);
        *pList = m_list;
        *pType = PLAT_REG_MULTI_SZ;
        return 0;
    }
    long Write(const std::vector<std::wstring>& vecList, uint32_t) override
    {
        if (m_bFail)
            return static_cast<long>(ERROR_CANTWRITE);
        ++m_nWrites;
        m_list = vecList;
        m_bPresent = true;
        return 0;
    }
    void Set(const std::vector<std::wstring>& vecList)
    {
        m_list = vecList;
        m_bPresent = true;
        m_bFail = false;
    }
    void Remove() { m_bPresent = false; }
    void FailWrites(bool bFail) { m_bFail = bFail; }
    const std::vector<std::wstring>& List() const { return m_list; }
    int WriteCount() const { return m_nWrites; }

private:
    IBootExecuteStore* m_pPrevious = nullptr;
    std::vector<std::wstring> m_list;
    bool m_bPresent = true;
    bool m_bFail = false;
    int m_nWrites = 0;
};

inline std::string Utf16OfAscii(const std::string& str)
{
    std::string out;
    for (char ch : str) {
        out += ch;
        out += '\0';
    }
    return out;
}

// The low bytes of UTF-16LE text whose characters are all ASCII ('?' for any other).
inline std::string AsciiOfUtf16(const std::string& bytes)
{
    std::string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out += bytes[i + 1] == 0 && static_cast<unsigned char>(bytes[i]) < 0x80 ? bytes[i] : '?';
    return out;
}

inline void WriteAscii(const std::filesystem::path& path, const std::string& str)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << Utf16OfAscii(str);
}

}  // namespace handofftest
