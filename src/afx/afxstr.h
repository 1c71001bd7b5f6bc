// CString: the layer's wide text value. It is one pointer wide (the text
// sits behind a small length header), so records that embed it keep a
// predictable layout. Format takes a C99 wide format: text arguments are
// "%ls" (wide) or "%s" (narrow). Texts from language files are data and are
// filled with FormatLangText, never with Format.
#pragma once

#include <cstdarg>
#include <string>

#include "afx/afxbase.h"

class CString {
public:
    CString();
    CString(const CString& s);
    CString(CString&& s) noexcept;
    CString(const wchar_t* psz);
    CString(const wchar_t* pch, int nLength);
    CString(wchar_t ch, int nRepeat = 1);
    // Narrow text in the system's ANSI code page.
    explicit CString(const char* psz);
    CString(const std::wstring& s);
    ~CString();

    CString& operator=(const CString& s);
    CString& operator=(CString&& s) noexcept;
    CString& operator=(const wchar_t* psz);
    CString& operator=(wchar_t ch);

    int GetLength() const { return Hdr()->nLength; }
    bool IsEmpty() const { return GetLength() == 0; }
    void Empty();
    wchar_t GetAt(int i) const { return m_pszData[i]; }
    void SetAt(int i, wchar_t ch);
    wchar_t operator[](int i) const { return m_pszData[i]; }
    operator const wchar_t*() const { return m_pszData; }
    const wchar_t* GetString() const { return m_pszData; }
    std::wstring ToStd() const { return std::wstring(m_pszData, static_cast<size_t>(GetLength())); }

    CString& operator+=(const CString& s) { Append(s.m_pszData, s.GetLength()); return *this; }
    CString& operator+=(const wchar_t* psz);
    CString& operator+=(wchar_t ch) { Append(&ch, 1); return *this; }
    void Append(const wchar_t* pch, int nLength);

    int Compare(const wchar_t* psz) const;
    int CompareNoCase(const wchar_t* psz) const;

    CString Left(int nCount) const;
    CString Mid(int nFirst) const;
    CString Mid(int nFirst, int nCount) const;
    CString Right(int nCount) const;

    int Find(wchar_t ch, int nStart = 0) const;
    int Find(const wchar_t* pszSub, int nStart = 0) const;
    int ReverseFind(wchar_t ch) const;
    int FindOneOf(const wchar_t* pszChars) const;

    int Replace(wchar_t chOld, wchar_t chNew);
    int Replace(const wchar_t* pszOld, const wchar_t* pszNew);
    int Remove(wchar_t ch);
    int Insert(int nIndex, const wchar_t* psz);
    int Delete(int nIndex, int nCount = 1);

    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim(wchar_t ch);
    CString& MakeUpper();
    CString& MakeLower();

    void Format(const wchar_t* pszFormat, ...);
    void AppendFormat(const wchar_t* pszFormat, ...);
    void FormatV(const wchar_t* pszFormat, va_list args);

    // A writable buffer of at least nMinLength characters (plus the
    // terminator); ReleaseBuffer takes the new length (-1: up to the NUL).
    wchar_t* GetBuffer(int nMinLength);
    wchar_t* GetBuffer() { return GetBuffer(GetLength()); }
    wchar_t* GetBufferSetLength(int nLength);
    void ReleaseBuffer(int nNewLength = -1);

    // A string resource of the program.
    BOOL LoadString(UINT nID);

private:
    struct TextHeader {
        int nLength;
        int nAlloc;
    };
    TextHeader* Hdr() const { return reinterpret_cast<TextHeader*>(m_pszData) - 1; }
    void Assign(const wchar_t* pch, int nLength);
    void Reserve(int nChars);   // keeps the text
    void Release();

    wchar_t* m_pszData;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const wchar_t* b);
CString operator+(const wchar_t* a, const CString& b);
CString operator+(const CString& a, wchar_t b);
CString operator+(wchar_t a, const CString& b);
bool operator==(const CString& a, const CString& b);
bool operator==(const CString& a, const wchar_t* b);
bool operator==(const wchar_t* a, const CString& b);
bool operator!=(const CString& a, const CString& b);
bool operator!=(const CString& a, const wchar_t* b);
bool operator!=(const wchar_t* a, const CString& b);
bool operator<(const CString& a, const CString& b);

typedef CString CStringW;
