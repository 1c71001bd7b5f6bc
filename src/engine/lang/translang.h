// The language table: user-interface texts by four-digit key ("0363") from
// the language file that cfg.ini names, in the "lang" folder beside the
// program. A key the file lacks gives an empty text.
//
// Texts from language files are data: when one is a format, fill it with
// FormatLangText (langfmt.h), never with a printf-style function.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

class ILang {
public:
    // The value of the first entry whose key equals pszKey exactly; the empty
    // text when there is none. The text belongs to the table and stays valid
    // until the next Reload.
    virtual const std::wstring& GetString(const wchar_t* pszKey) = 0;
    // Reads cfg.ini and the language file again. 1 when the language file was
    // read, 0 when it could not be opened (the table is then empty).
    virtual int Reload() = 0;
    // Short code of the language ("en", "de", "zh-TW"...), at most 7 characters.
    virtual const char* GetLanguageCode() = 0;

protected:
    ~ILang() = default;
};

class CTranslang : public ILang {
public:
    // Builds the table from the program's cfg.ini and language file.
    CTranslang();
    // Builds the table from one language file (a check of a file before it
    // ships); Reload reads the same file again.
    explicit CTranslang(const std::wstring& strFile);
    ~CTranslang() = default;
    CTranslang(const CTranslang&) = delete;
    CTranslang& operator=(const CTranslang&) = delete;

    const std::wstring& GetString(const wchar_t* pszKey) override;
    int Reload() override;
    const char* GetLanguageCode() override;

    // Path of the language file chosen by the last load.
    const std::wstring& GetFilePath() const { return m_strFilePath; }
    size_t GetEntryCount() const { return m_entries.size(); }
    // The text keys (four digits) asked for that the file lacks, in the
    // order first asked; each is logged once when first missed.
    std::vector<std::wstring> GetMissedKeys() const;

private:
    // An entry is a place in the file's text; its value is made the first
    // time it is asked for (a run uses a few dozen of the file's texts).
    struct Entry {
        size_t nKey;        // offsets and lengths in m_units
        size_t nKeyLen;
        size_t nValue;
        size_t nValueLen;
    };

    int Load();
    void Index();
    size_t FindEntry(const wchar_t* pszKey) const;
    const std::wstring& ValueOf(size_t nEntry);
    std::wstring ChooseLanguageFile();
    void SetCodeFromPath(const std::wstring& strPath);
    void NoteMiss(const wchar_t* pszKey);

    std::u16string m_units;                             // the whole file's text
    std::vector<Entry> m_entries;                       // in file order
    std::vector<size_t> m_slots;                        // open hash: entry + 1, 0 = free
    std::unique_ptr<std::wstring[]> m_values;           // made values, by entry
    std::unique_ptr<std::atomic<bool>[]> m_made;
    std::mutex m_mtxMake;
    char m_szCode[8];
    std::wstring m_strFilePath;
    std::wstring m_strFixedFile;                        // set: the one file read
    // Lookups run on workers too; only a miss takes the lock.
    mutable std::mutex m_mtxMissed;
    std::unordered_set<std::wstring> m_setMissed;
    std::vector<std::wstring> m_vecMissed;
};

// The one language table of the process (built and loaded on the first
// call), or the replacement a test installed.
ILang* GetObjectLang();
// Installs a replacement for tests; null restores the real one. Returns the
// previous replacement.
ILang* SetObjectLang(ILang* pLang);

// The value of the first line of an INI-like file that contains the key
// (UTF-16 files: the key followed by "="; ANSI files: the key, then one
// separator character). Sections are not looked at. A relative path is taken
// beside the program. 1 when the file could be opened (found or not), 0 when
// not. At most 1023 characters are returned.
int ReadKeyValue(const std::wstring& strPath, const std::wstring& strKey, std::wstring& strOut);

// The lines of a UTF-16LE text as the language table reads them: a leading
// byte-order mark dropped from every line, lines ending at LF with CR LF
// removed (a bare LF stays), at most 4096 characters each.
std::vector<std::wstring> SplitLangLines(const std::vector<uint8_t>& bytes);
