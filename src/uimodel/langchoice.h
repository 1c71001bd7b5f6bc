// The language choice: the entries of language.ini, the language ids, and
// the LANGUAGE value of cfg.ini that names the chosen file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace uim {

struct LangRecord {
    int nId = 0;
    std::wstring strName;       // shown in the list, at most 99 characters
    std::wstring strPath;       // its part after the last "/" names the file
    std::wstring strQuestion;   // at most 255 characters
    std::wstring strFurther;    // kept, not used
};

// One [LANG] value ("id;name;path;question;further;"): five ";"-ended
// fields, later ones ignored; fewer give no entry.
std::optional<LangRecord> ParseLanguageEntry(const std::wstring& strValue);
// The records of the [LANG] values "0", "1", ... in order, up to the first
// missing or empty one (at most 200).
std::vector<LangRecord> ParseLanguageEntries(const std::vector<std::wstring>& values);

// The file's base name of a record: the part after the last "/", kept only
// when it is made of letters, digits, "_" and "-" (anything else could
// reach outside the lang folder); empty otherwise.
std::wstring LanguageBaseName(const std::wstring& strPath);

// The language id of the system's default language: its primary language
// (low 10 bits), 999 for Chinese (Traditional).
int SystemLanguageId(uint16_t nLangId);
// The id in a LANGUAGE value ("lang\de.txt;7"): the number after ";", 9
// (English) when there is none.
int CurrentLanguageId(const std::wstring& strLanguageValue);
// The LANGUAGE value for a base name and id.
std::wstring LanguageValue(const std::wstring& strBase, int nId);

// What the start-up offer selects: the index of the record with the system
// language's id whose file exists, or none (no offer) when LANGCHANGED is
// set, the system language is the configured one, or no file is present.
struct LangOfferInput {
    std::wstring strLanguage;     // cfg.ini [Language] LANGUAGE
    std::wstring strChanged;      // cfg.ini [Language] LANGCHANGED
    uint16_t nSystemLangId = 0x409;
};
std::optional<size_t> StartupOfferIndex(const LangOfferInput& in, const std::vector<LangRecord>& records,
                                        const std::vector<bool>& abFilePresent);

} // namespace uim
