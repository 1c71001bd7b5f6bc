#include "boot/bootini.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "engine/report/logfile.h"
#include "platform/plainfile.h"
#include "platform/textconv.h"

namespace {

std::string IniLower(std::string str)
{
    std::transform(str.begin(), str.end(), str.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return str;
}

// The number between two delimiters of the lower-case path; an empty field is 0.
bool ArcField(const std::string& strPath, const char* pszFrom, const char* pszTo, int nBase, uint64_t nMax,
              uint64_t* pValue)
{
    const size_t nFrom = strPath.find(pszFrom);
    if (nFrom == std::string::npos)
        return false;
    const size_t nStart = nFrom + std::char_traits<char>::length(pszFrom);
    const size_t nEnd = strPath.find(pszTo, nStart);
    if (nEnd == std::string::npos)
        return false;
    uint64_t n = 0;
    for (size_t i = nStart; i < nEnd; ++i) {
        const char c = strPath[i];
        int nDigit = -1;
        if (c >= '0' && c <= '9')
            nDigit = c - '0';
        else if (nBase == 16 && c >= 'a' && c <= 'f')
            nDigit = c - 'a' + 10;
        if (nDigit < 0)
            return false;
        n = n * static_cast<uint64_t>(nBase) + static_cast<uint64_t>(nDigit);
        if (n > nMax)
            return false;
    }
    *pValue = n;
    return true;
}

}  // namespace

bool AnalyseArcInfo(const std::string& strPathIn, ArcPath* pArc)
{
    const std::string strPath = IniLower(strPathIn);
    ArcPath arc;
    if (strPath.find("multi(") != std::string::npos)
        arc.nKind = ARC_MULTI;
    if (strPath.find("scsi(") != std::string::npos)
        arc.nKind = ARC_SCSI;
    if (strPath.find("signature(") != std::string::npos)
        arc.nKind = ARC_SIGNATURE;
    uint64_t n = 0;
    switch (arc.nKind) {
    case ARC_MULTI:
        if (!ArcField(strPath, "multi(", ")disk(", 10, 255, &n)) {
            GetObjectLog()->Write("%s: MULTI_STRING invalid.", ZX_LOC);
            return false;
        }
        arc.nMulti = static_cast<uint8_t>(n);
        break;
    case ARC_SCSI:
        if (!ArcField(strPath, "scsi(", ")disk(", 10, 255, &n)) {
            GetObjectLog()->Write("%s: SCSI_STRING invalid.", ZX_LOC);
            return false;
        }
        arc.nScsi = static_cast<uint8_t>(n);
        break;
    case ARC_SIGNATURE:
        if (!ArcField(strPath, "signature(", ")disk(", 16, 0xFFFFFFFFu, &n)) {
            GetObjectLog()->Write("%s: SIGNATURE_STRING invalid.", ZX_LOC);
            return false;
        }
        arc.nSignature = static_cast<uint32_t>(n);
        break;
    default:
        GetObjectLog()->Write("%s: ARC type invalid.", ZX_LOC);
        return false;
    }
    const struct {
        const char* pszFrom;
        const char* pszTo;
        uint8_t* pField;
        const char* pszName;
    } fields[] = {{")disk(", ")rdisk(", &arc.nDisk, "DISK_STRING"},
                  {")rdisk(", ")partition(", &arc.nRdisk, "RDISK_STRING"},
                  {")partition(", ")", &arc.nPartition, "PARTITION_STRING"}};
    for (const auto& f : fields) {
        if (!ArcField(strPath, f.pszFrom, f.pszTo, 10, 255, &n)) {
            GetObjectLog()->Write("%s: %s invalid.", ZX_LOC, f.pszName);
            return false;
        }
        *f.pField = static_cast<uint8_t>(n);
    }
    *pArc = arc;
    return true;
}

std::string ArcText(const ArcPath& arc, uint32_t nSignature, uint32_t nPartition)
{
    char sz[96];
    if (arc.nKind == ARC_MULTI)
        std::snprintf(sz, sizeof(sz), "multi(0)disk(0)rdisk(%u)partition(%u)", unsigned {arc.nRdisk}, nPartition);
    else if (arc.nKind == ARC_SIGNATURE || arc.nKind == ARC_SCSI)
        std::snprintf(sz, sizeof(sz), "signature(%08x)disk(%u)rdisk(0)partition(%u)", nSignature, unsigned {arc.nDisk},
                      nPartition);
    else
        return std::string();
    return sz;
}

std::vector<std::string> SplitBootIniLines(const std::string& strText)
{
    std::vector<std::string> lines;
    size_t nStart = 0;
    while (nStart < strText.size()) {
        const size_t nLf = strText.find('\n', nStart);
        const size_t nEnd = nLf == std::string::npos ? strText.size() : nLf + 1;
        lines.push_back(strText.substr(nStart, nEnd - nStart));
        nStart = nEnd;
    }
    return lines;
}

std::string JoinBootIniLines(const std::vector<std::string>& lines)
{
    std::string strText;
    for (std::string str : lines) {
        while (!str.empty() && (str.back() == '\n' || str.back() == '\r'))
            str.pop_back();
        strText += str + "\r\n";
    }
    return strText;
}

bool BootIniNames(const std::vector<std::string>& lines, const std::string& strArc)
{
    const std::string strFind = IniLower(strArc);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& str) { return IniLower(str).find(strFind) != std::string::npos; });
}

bool RewriteBootIniLines(std::vector<std::string>* pLines, std::vector<size_t>* pRewritten, const std::string& strOld,
                         const std::string& strNew)
{
    const std::string strFind = IniLower(strOld);
    bool bChanged = false;
    for (size_t i = 0; i < pLines->size(); ++i) {
        if (std::find(pRewritten->begin(), pRewritten->end(), i) != pRewritten->end())
            continue;
        std::string& strLine = (*pLines)[i];
        const size_t nAt = IniLower(strLine).find(strFind);
        if (nAt == std::string::npos)
            continue;
        strLine = strLine.substr(0, nAt) + strNew + strLine.substr(nAt + strFind.size());
        pRewritten->push_back(i);
        bChanged = true;
    }
    return bChanged;
}

bool CBootIni::ReadLines(std::vector<std::string>* pLines)
{
    FILE* pFile = PlatFileOpen(m_strPath, "rb");
    if (!pFile) {
        GetObjectLog()->Write("%s: Failed to open %s.", ZX_LOC, PlatWideToUtf8(m_strPath).c_str());
        return false;
    }
    std::string strText;
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pFile)) > 0)
        strText.append(chunk, n);
    const bool bError = std::ferror(pFile) != 0;
    std::fclose(pFile);
    if (bError)
        return false;
    *pLines = SplitBootIniLines(strText);
    return true;
}

int CBootIni::IsExistArcItem(const ArcPath& arc, uint32_t nSignature, uint32_t nNumber)
{
    std::vector<std::string> lines;
    const std::string strArc = ArcText(arc, nSignature, nNumber);
    return !strArc.empty() && ReadLines(&lines) && BootIniNames(lines, strArc) ? 1 : 0;
}

int CBootIni::UpdateBootIni(const std::vector<BootIniChange>& changes)
{
    if (changes.empty())
        return 1;
    std::vector<std::string> lines;
    if (!ReadLines(&lines))
        return 0;
    std::vector<size_t> rewritten;
    bool bChanged = false;
    for (const BootIniChange& c : changes) {
        const std::string strOld = ArcText(c.arc, c.nOldSignature, c.nOldNumber);
        const std::string strNew = ArcText(c.arc, c.nNewSignature, c.nNewNumber);
        if (strOld.empty()) {
            GetObjectLog()->Write("%s: Arc type invalid.", ZX_LOC);
            return 0;
        }
        bChanged = RewriteBootIniLines(&lines, &rewritten, strOld, strNew) || bChanged;
    }
    if (!bChanged)
        return 1;
    if (!PlatReplaceFileContent(m_strPath, JoinBootIniLines(lines))) {
        GetObjectLog()->Write("%s: Failed to WriteBootIni in UpdateBootIni.", ZX_LOC);
        return 0;
    }
    return 1;
}
