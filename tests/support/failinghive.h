// A hive that fails one write: the Nth of the kinds it counts ends with
// ERROR_CANTWRITE and changes nothing; every other call goes to the real
// hive. Tests stop a writer at each of its writes with it.
#pragma once

#include <string>
#include <vector>

#include "platform/hive.h"

namespace zxtest {

class FailingHive : public IPlatHive {
public:
    // The writes that count.
    enum : unsigned { kSetValue = 1, kDeleteValue = 2, kCreateKey = 4 };

    FailingHive(IPlatHive* pInner, int nFailAt, unsigned nCounted = kSetValue | kDeleteValue)
        : m_pInner(pInner), m_nFailAt(nFailAt), m_nCounted(nCounted)
    {
    }
    LONG KeyExists(const std::wstring& k) override { return m_pInner->KeyExists(k); }
    LONG ListSubkeys(const std::wstring& k, std::vector<std::wstring>* p) override { return m_pInner->ListSubkeys(k, p); }
    LONG ListValues(const std::wstring& k, std::vector<PlatHiveValue>* p) override { return m_pInner->ListValues(k, p); }
    LONG GetValue(const std::wstring& k, const std::wstring& n, PlatHiveValue* p) override
    {
        return m_pInner->GetValue(k, n, p);
    }
    LONG SetValue(const std::wstring& k, const std::wstring& n, uint32_t t, const void* p, size_t c) override
    {
        return Fails(kSetValue) ? static_cast<LONG>(ERROR_CANTWRITE) : m_pInner->SetValue(k, n, t, p, c);
    }
    LONG DeleteValue(const std::wstring& k, const std::wstring& n) override
    {
        return Fails(kDeleteValue) ? static_cast<LONG>(ERROR_CANTWRITE) : m_pInner->DeleteValue(k, n);
    }
    LONG CreateKey(const std::wstring& k) override
    {
        return Fails(kCreateKey) ? static_cast<LONG>(ERROR_CANTWRITE) : m_pInner->CreateKey(k);
    }
    LONG DeleteTree(const std::wstring& k) override { return m_pInner->DeleteTree(k); }
    LONG Commit() override { return m_pInner->Commit(); }

    // True once the failing write was reached.
    bool Failed() const { return m_nWrites >= m_nFailAt; }

private:
    bool Fails(unsigned nKind) { return (m_nCounted & nKind) != 0 && ++m_nWrites == m_nFailAt; }

    IPlatHive* m_pInner;
    int m_nFailAt;
    unsigned m_nCounted;
    int m_nWrites = 0;
};

}  // namespace zxtest
