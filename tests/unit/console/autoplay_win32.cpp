#include <gtest/gtest.h>

#include "console/errcodetext.h"
#include "platform/win.h"

namespace {

const wchar_t* const kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers";

// -1 when the value is absent.
long long ReadValue()
{
    DWORD dwValue = 0, cb = sizeof(dwValue), dwType = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kKey, L"DisableAutoplay", RRF_RT_REG_DWORD, &dwType, &dwValue, &cb) !=
        ERROR_SUCCESS)
        return -1;
    return dwValue;
}

void WriteValue(long long v)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    if (v < 0) {
        RegDeleteValueW(hKey, L"DisableAutoplay");
    } else {
        const DWORD d = static_cast<DWORD>(v);
        RegSetValueExW(hKey, L"DisableAutoplay", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), sizeof(d));
    }
    RegCloseKey(hKey);
}

// Off during a run, and afterwards what the user had: absent, 0 or 1.
TEST(AutoPlay, OffDuringTheRunAndTheUsersValueAfter)
{
    const long long llOriginal = ReadValue();
    for (long long llBefore : {-1LL, 0LL, 1LL}) {
        WriteValue(llBefore);
        EXPECT_EQ(SetAutoPlayHandle(0), 1);
        EXPECT_EQ(ReadValue(), 1);
        EXPECT_EQ(SetAutoPlayHandle(1), 1);
        EXPECT_EQ(ReadValue(), llBefore);
    }
    WriteValue(llOriginal);
}

} // namespace
