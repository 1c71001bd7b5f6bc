#include "afx/afxstr.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>
#include <vector>

namespace {

// The text of every empty CString: a header of 0, 0 and a NUL, never freed.
struct EmptyBlock {
    int nLength;
    int nAlloc;
    wchar_t ch[2];
};
EmptyBlock s_empty = {0, 0, {0, 0}};

wchar_t* EmptyData()
{
    return s_empty.ch;
}

} // namespace

CString::CString() : m_pszData(EmptyData()) {}

CString::CString(const CString& s) : m_pszData(EmptyData())
{
    Assign(s.m_pszData, s.GetLength());
}

CString::CString(CString&& s) noexcept : m_pszData(s.m_pszData)
{
    s.m_pszData = EmptyData();
}

CString::CString(const wchar_t* psz) : m_pszData(EmptyData())
{
    if (psz)
        Assign(psz, static_cast<int>(wcslen(psz)));
}

CString::CString(const wchar_t* pch, int nLength) : m_pszData(EmptyData())
{
    if (pch && nLength > 0)
        Assign(pch, nLength);
}

CString::CString(wchar_t ch, int nRepeat) : m_pszData(EmptyData())
{
    if (nRepeat > 0) {
        std::wstring s(static_cast<size_t>(nRepeat), ch);
        Assign(s.data(), nRepeat);
    }
}

CString::CString(const char* psz) : m_pszData(EmptyData())
{
    if (!psz || !*psz)
        return;
    int n = MultiByteToWideChar(CP_ACP, 0, psz, -1, nullptr, 0);
    if (n <= 1)
        return;
    std::vector<wchar_t> buf(static_cast<size_t>(n));
    MultiByteToWideChar(CP_ACP, 0, psz, -1, buf.data(), n);
    Assign(buf.data(), n - 1);
}

CString::CString(const std::wstring& s) : m_pszData(EmptyData())
{
    Assign(s.data(), static_cast<int>(s.size()));
}

CString::~CString()
{
    Release();
}

CString& CString::operator=(const CString& s)
{
    if (this != &s)
        Assign(s.m_pszData, s.GetLength());
    return *this;
}

CString& CString::operator=(CString&& s) noexcept
{
    if (this != &s) {
        Release();
        m_pszData = s.m_pszData;
        s.m_pszData = EmptyData();
    }
    return *this;
}

CString& CString::operator=(const wchar_t* psz)
{
    if (!psz) {
        Empty();
        return *this;
    }
    // psz may point into this string's own text.
    std::wstring copy(psz);
    Assign(copy.data(), static_cast<int>(copy.size()));
    return *this;
}

CString& CString::operator=(wchar_t ch)
{
    Assign(&ch, 1);
    return *this;
}

void CString::Release()
{
    if (m_pszData != EmptyData())
        delete[] reinterpret_cast<char*>(Hdr());
    m_pszData = EmptyData();
}

void CString::Reserve(int nChars)
{
    if (nChars <= Hdr()->nAlloc && m_pszData != EmptyData())
        return;
    if (nChars <= 0 && m_pszData == EmptyData())
        return;
    int nAlloc = nChars < 15 ? 15 : nChars;
    char* p = new char[sizeof(TextHeader) + (static_cast<size_t>(nAlloc) + 1) * sizeof(wchar_t)];
    auto* h = reinterpret_cast<TextHeader*>(p);
    h->nAlloc = nAlloc;
    h->nLength = GetLength();
    wchar_t* pszNew = reinterpret_cast<wchar_t*>(h + 1);
    wmemcpy(pszNew, m_pszData, static_cast<size_t>(h->nLength) + 1);
    Release();
    m_pszData = pszNew;
}

void CString::Assign(const wchar_t* pch, int nLength)
{
    if (nLength <= 0) {
        Empty();
        return;
    }
    if (nLength > Hdr()->nAlloc || m_pszData == EmptyData()) {
        CString tmp;
        tmp.Reserve(nLength);
        wmemcpy(tmp.m_pszData, pch, static_cast<size_t>(nLength));
        tmp.m_pszData[nLength] = 0;
        tmp.Hdr()->nLength = nLength;
        *this = std::move(tmp);
        return;
    }
    wmemmove(m_pszData, pch, static_cast<size_t>(nLength));
    m_pszData[nLength] = 0;
    Hdr()->nLength = nLength;
}

void CString::Empty()
{
    if (m_pszData == EmptyData())
        return;
    m_pszData[0] = 0;
    Hdr()->nLength = 0;
}

void CString::SetAt(int i, wchar_t ch)
{
    if (i >= 0 && i < GetLength())
        m_pszData[i] = ch;
}

void CString::Append(const wchar_t* pch, int nLength)
{
    if (!pch || nLength <= 0)
        return;
    std::wstring add(pch, static_cast<size_t>(nLength));   // pch may lie inside this string
    int nOld = GetLength();
    int nNew = nOld + nLength;
    if (nNew > Hdr()->nAlloc || m_pszData == EmptyData())
        Reserve(nNew < 2 * nOld ? 2 * nOld : nNew);
    wmemcpy(m_pszData + nOld, add.data(), static_cast<size_t>(nLength));
    m_pszData[nNew] = 0;
    Hdr()->nLength = nNew;
}

CString& CString::operator+=(const wchar_t* psz)
{
    if (psz)
        Append(psz, static_cast<int>(wcslen(psz)));
    return *this;
}

int CString::Compare(const wchar_t* psz) const
{
    return wcscmp(m_pszData, psz ? psz : L"");
}

int CString::CompareNoCase(const wchar_t* psz) const
{
    return _wcsicmp(m_pszData, psz ? psz : L"");
}

CString CString::Left(int nCount) const
{
    if (nCount < 0)
        nCount = 0;
    if (nCount > GetLength())
        nCount = GetLength();
    return CString(m_pszData, nCount);
}

CString CString::Mid(int nFirst) const
{
    return Mid(nFirst, GetLength());
}

CString CString::Mid(int nFirst, int nCount) const
{
    if (nFirst < 0)
        nFirst = 0;
    if (nFirst > GetLength())
        nFirst = GetLength();
    if (nCount < 0)
        nCount = 0;
    if (nCount > GetLength() - nFirst)
        nCount = GetLength() - nFirst;
    return CString(m_pszData + nFirst, nCount);
}

CString CString::Right(int nCount) const
{
    if (nCount < 0)
        nCount = 0;
    if (nCount > GetLength())
        nCount = GetLength();
    return CString(m_pszData + GetLength() - nCount, nCount);
}

int CString::Find(wchar_t ch, int nStart) const
{
    if (nStart < 0 || nStart >= GetLength())
        return -1;
    const wchar_t* p = wcschr(m_pszData + nStart, ch);
    return p ? static_cast<int>(p - m_pszData) : -1;
}

int CString::Find(const wchar_t* pszSub, int nStart) const
{
    if (!pszSub || nStart < 0 || nStart > GetLength())
        return -1;
    const wchar_t* p = wcsstr(m_pszData + nStart, pszSub);
    return p ? static_cast<int>(p - m_pszData) : -1;
}

int CString::ReverseFind(wchar_t ch) const
{
    const wchar_t* p = wcsrchr(m_pszData, ch);
    return p ? static_cast<int>(p - m_pszData) : -1;
}

int CString::FindOneOf(const wchar_t* pszChars) const
{
    if (!pszChars)
        return -1;
    size_t n = wcscspn(m_pszData, pszChars);
    return n < static_cast<size_t>(GetLength()) ? static_cast<int>(n) : -1;
}

int CString::Replace(wchar_t chOld, wchar_t chNew)
{
    int n = 0;
    for (int i = 0; i < GetLength(); ++i) {
        if (m_pszData[i] == chOld) {
            m_pszData[i] = chNew;
            ++n;
        }
    }
    return n;
}

int CString::Replace(const wchar_t* pszOld, const wchar_t* pszNew)
{
    if (!pszOld || !*pszOld)
        return 0;
    std::wstring s = ToStd();
    std::wstring strOld(pszOld), strNew(pszNew ? pszNew : L"");
    int n = 0;
    for (size_t pos = s.find(strOld); pos != std::wstring::npos; pos = s.find(strOld, pos + strNew.size())) {
        s.replace(pos, strOld.size(), strNew);
        ++n;
    }
    if (n)
        Assign(s.data(), static_cast<int>(s.size()));
    return n;
}

int CString::Remove(wchar_t ch)
{
    std::wstring s = ToStd();
    size_t nBefore = s.size();
    std::erase(s, ch);
    Assign(s.data(), static_cast<int>(s.size()));
    return static_cast<int>(nBefore - s.size());
}

int CString::Insert(int nIndex, const wchar_t* psz)
{
    std::wstring s = ToStd();
    if (nIndex < 0)
        nIndex = 0;
    if (nIndex > GetLength())
        nIndex = GetLength();
    s.insert(static_cast<size_t>(nIndex), psz ? psz : L"");
    Assign(s.data(), static_cast<int>(s.size()));
    return GetLength();
}

int CString::Delete(int nIndex, int nCount)
{
    if (nIndex < 0 || nIndex >= GetLength() || nCount <= 0)
        return GetLength();
    std::wstring s = ToStd();
    s.erase(static_cast<size_t>(nIndex), static_cast<size_t>(nCount));
    Assign(s.data(), static_cast<int>(s.size()));
    return GetLength();
}

CString& CString::TrimLeft()
{
    int i = 0;
    while (i < GetLength() && iswspace(m_pszData[i]))
        ++i;
    if (i)
        Assign(m_pszData + i, GetLength() - i);
    return *this;
}

CString& CString::TrimRight()
{
    int n = GetLength();
    while (n > 0 && iswspace(m_pszData[n - 1]))
        --n;
    if (n != GetLength())
        Assign(m_pszData, n);
    return *this;
}

CString& CString::Trim()
{
    return TrimRight().TrimLeft();
}

CString& CString::Trim(wchar_t ch)
{
    int n = GetLength();
    while (n > 0 && m_pszData[n - 1] == ch)
        --n;
    int i = 0;
    while (i < n && m_pszData[i] == ch)
        ++i;
    Assign(m_pszData + i, n - i);
    return *this;
}

CString& CString::MakeUpper()
{
    for (int i = 0; i < GetLength(); ++i)
        m_pszData[i] = static_cast<wchar_t>(towupper(m_pszData[i]));
    return *this;
}

CString& CString::MakeLower()
{
    for (int i = 0; i < GetLength(); ++i)
        m_pszData[i] = static_cast<wchar_t>(towlower(m_pszData[i]));
    return *this;
}

void CString::FormatV(const wchar_t* pszFormat, va_list args)
{
    if (!pszFormat) {
        Empty();
        return;
    }
    std::vector<wchar_t> buf(256);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        int n = vswprintf(buf.data(), buf.size(), pszFormat, copy);
        va_end(copy);
        if (n >= 0 && static_cast<size_t>(n) < buf.size()) {
            Assign(buf.data(), n);
            return;
        }
        if (buf.size() >= (1u << 24)) {
            Empty();
            return;
        }
        buf.resize(buf.size() * 4);
    }
}

void CString::Format(const wchar_t* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
}

void CString::AppendFormat(const wchar_t* pszFormat, ...)
{
    CString add;
    va_list args;
    va_start(args, pszFormat);
    add.FormatV(pszFormat, args);
    va_end(args);
    *this += add;
}

wchar_t* CString::GetBuffer(int nMinLength)
{
    if (nMinLength < GetLength())
        nMinLength = GetLength();
    Reserve(nMinLength);
    if (m_pszData == EmptyData())
        Reserve(15);
    return m_pszData;
}

wchar_t* CString::GetBufferSetLength(int nLength)
{
    if (nLength < 0)
        nLength = 0;
    GetBuffer(nLength);
    m_pszData[nLength] = 0;
    Hdr()->nLength = nLength;
    return m_pszData;
}

void CString::ReleaseBuffer(int nNewLength)
{
    if (m_pszData == EmptyData())
        return;
    int nAlloc = Hdr()->nAlloc;
    if (nNewLength < 0) {
        nNewLength = 0;
        while (nNewLength < nAlloc && m_pszData[nNewLength])
            ++nNewLength;
    }
    if (nNewLength > nAlloc)
        nNewLength = nAlloc;
    m_pszData[nNewLength] = 0;
    Hdr()->nLength = nNewLength;
}

BOOL CString::LoadString(UINT nID)
{
    const wchar_t* p = nullptr;
    // With a zero buffer size LoadStringW hands out a pointer to the resource itself.
    int n = ::LoadStringW(AfxGetResourceHandle(), nID, reinterpret_cast<LPWSTR>(&p), 0);
    if (n <= 0 || !p) {
        Empty();
        return FALSE;
    }
    Assign(p, n);
    return TRUE;
}

CString operator+(const CString& a, const CString& b)
{
    CString s(a);
    s += b;
    return s;
}

CString operator+(const CString& a, const wchar_t* b)
{
    CString s(a);
    s += b;
    return s;
}

CString operator+(const wchar_t* a, const CString& b)
{
    CString s(a);
    s += b;
    return s;
}

CString operator+(const CString& a, wchar_t b)
{
    CString s(a);
    s += b;
    return s;
}

CString operator+(wchar_t a, const CString& b)
{
    CString s(a);
    s += b;
    return s;
}

bool operator==(const CString& a, const CString& b) { return a.GetLength() == b.GetLength() && a.Compare(b) == 0; }
bool operator==(const CString& a, const wchar_t* b) { return a.Compare(b) == 0; }
bool operator==(const wchar_t* a, const CString& b) { return b.Compare(a) == 0; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, const wchar_t* b) { return !(a == b); }
bool operator!=(const wchar_t* a, const CString& b) { return !(a == b); }
bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
