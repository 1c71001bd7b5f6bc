#include "uimodel/shredrun.h"

#include <string>

#include "engine/report/logfile.h"

namespace uim {

namespace {

constexpr int kFolderEntrySite = 1956;

std::wstring WithoutTrailingSeparator(std::wstring s)
{
    while (s.size() > 1 && (s.back() == L'\\' || s.back() == L'/'))
        s.pop_back();
    return s;
}

std::string Narrow(const std::wstring& s)
{
    std::string out;
    for (wchar_t c : s)
        out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    return out;
}

} // namespace

CShredEngine::CShredEngine(IShredFs& fs, int32_t nMethod, const std::atomic<bool>& bCancel)
    : m_fs(fs), m_nMethod(nMethod), m_bCancel(bCancel)
{
}

void CShredEngine::MeasureFile(const std::wstring& strPath)
{
    uint64_t nSize = 0;
    if (!m_fs.GetSize(strPath, &nSize))
        return;
    m_nPlanned += ShredPlannedBytes(nSize, m_nMethod);
    ++m_nFiles;
}

bool CShredEngine::Measure(const std::vector<std::wstring>& vecItems)
{
    m_nFiles = 0;
    m_nPlanned = 0;
    m_nWritten = 0;
    m_nFolderFailures = 0;
    for (const std::wstring& strItem : vecItems) {
        if (m_bCancel.load())
            return false;
        const ShredKind eKind = m_fs.Kind(strItem);
        if (eKind == ShredKind_File) {
            MeasureFile(strItem);
        } else if (eKind == ShredKind_Folder) {
            std::vector<ShredEntry> entries;
            const std::wstring strBase = WithoutTrailingSeparator(strItem);
            ListShredTree(
                strItem, [&](const std::wstring& f, std::vector<ShredEntry>& v) { return m_fs.List(f, v); },
                m_bCancel, entries);
            for (const ShredEntry& e : entries) {
                if (m_bCancel.load())
                    return false;
                if (!e.bFolder && m_fs.Kind(strBase + e.strRel) == ShredKind_File)
                    MeasureFile(strBase + e.strRel);
            }
        }
    }
    return !m_bCancel.load();
}

bool CShredEngine::RenameAndDelete(const std::wstring& strPath, ShredKind eKind)
{
    const std::vector<std::wstring> chain = ShredRenameChain(strPath, m_fill);
    if (chain.empty())
        return false;
    std::wstring strCur = WithoutTrailingSeparator(strPath);
    for (const std::wstring& strNext : chain) {
        if (!m_fs.Rename(strCur, strNext))
            return false;
        strCur = strNext;
    }
    if (eKind == ShredKind_Folder) {
        m_fs.MakeWritable(strCur);
        return m_fs.RemoveFolder(strCur);
    }
    return m_fs.DeleteFile(strCur);
}

ShredResult CShredEngine::ShredFile(const std::wstring& strPath, uint32_t* pError)
{
    *pError = 0;
    std::unique_ptr<IShredFile> pFile = m_fs.OpenForPasses(strPath);
    const ShredResult e = pFile ? OverwriteForShred(*pFile, m_nMethod, m_fill, m_bCancel, m_nWritten)
                                : ShredRes_Failed;
    if (e != ShredRes_Done) {
        *pError = m_fs.LastError();
        return e;
    }
    // A file whose times cannot be reset is still shredded: its data is gone.
    m_fs.ResetTimes(strPath);
    if (!RenameAndDelete(strPath, ShredKind_File)) {
        *pError = m_fs.LastError();
        return ShredRes_Failed;
    }
    return ShredRes_Done;
}

ShredResult CShredEngine::ShredFolder(const std::wstring& strPath)
{
    std::vector<ShredEntry> listed;
    if (!ListShredTree(
            strPath, [&](const std::wstring& f, std::vector<ShredEntry>& v) { return m_fs.List(f, v); }, m_bCancel,
            listed))
        return m_bCancel.load() ? ShredRes_Cancelled : ShredRes_Failed;
    const std::wstring strBase = WithoutTrailingSeparator(strPath);
    bool bFailed = false;
    for (const ShredEntry& e : ShredOrder(listed)) {
        if (m_bCancel.load())
            return ShredRes_Cancelled;
        const std::wstring strFull = WithoutTrailingSeparator(strBase + e.strRel);
        const ShredKind eKind = m_fs.Kind(strFull);
        if (eKind == ShredKind_None)
            continue;  // the folder that holds it cannot go, which is seen at its end
        m_fs.MakeWritable(strFull);
        if (eKind == ShredKind_Folder) {
            // A subfolder that stays is seen when the folder above it cannot go.
            RenameAndDelete(strFull, ShredKind_Folder);
            continue;
        }
        uint32_t nError = 0;
        ShredResult r = ShredRes_Done;
        if (eKind == ShredKind_Link) {
            if (!RenameAndDelete(strFull, ShredKind_Link)) {
                r = ShredRes_Failed;
                nError = m_fs.LastError();
            }
        } else {
            r = ShredFile(strFull, &nError);
        }
        if (r == ShredRes_Cancelled)
            return ShredRes_Cancelled;
        if (r != ShredRes_Done) {
            ++m_nFolderFailures;
            bFailed = true;
            GetObjectLog()->Write("[%d]ShredFiles(%d):%s", static_cast<int>(nError), kFolderEntrySite,
                                  Narrow(strFull).c_str());
        }
    }
    if (bFailed)
        return ShredRes_Failed;
    // A volume's root keeps itself; what it held is gone.
    if (!ShredRemovesRoot(strPath))
        return ShredRes_Done;
    return RenameAndDelete(strPath, ShredKind_Folder) ? ShredRes_Done : ShredRes_Failed;
}

void CShredEngine::ShredRawClusters(const std::wstring& strPath)
{
    ShredExtents ext;
    ShredRawVolume vol;
    std::unique_ptr<IShredRawFile> pRaw = m_fs.OpenRaw(strPath);
    const bool bDone = pRaw && pRaw->Locate(&ext, &vol) && ShredClusterRuns(vol, ext, m_nMethod, m_fill) == ShredRes_Done;
    // The handle goes only now: until the clusters are written nobody may
    // move the file.
    pRaw.reset();
    if (!bDone)
        GetObjectLog()->Write("%s: The clusters of %s could not be overwritten on the disk.", ZX_LOC,
                              Narrow(strPath).c_str());
}

ShredOutcome CShredEngine::ShredItem(const std::wstring& strPath)
{
    ShredOutcome out;
    m_fs.ClearError();
    const ShredKind eKind = m_fs.Kind(strPath);
    out.bFolder = eKind == ShredKind_Folder;
    switch (eKind) {
    case ShredKind_None:
        out.nError = m_fs.LastError();
        return out;
    case ShredKind_Link:
        out.eResult = RenameAndDelete(strPath, ShredKind_Link) ? ShredRes_Done : ShredRes_Failed;
        out.nError = out.eResult == ShredRes_Done ? 0 : m_fs.LastError();
        return out;
    case ShredKind_Folder:
        m_fs.MakeWritable(strPath);
        out.eResult = ShredFolder(strPath);
        return out;
    case ShredKind_File:
        m_fs.MakeWritable(strPath);
        // A listed file kept compressed: its clusters on the disk first,
        // then the passes through the file as for any other.
        if (m_fs.IsCompressed(strPath))
            ShredRawClusters(strPath);
        m_fs.ClearError();
        out.eResult = ShredFile(strPath, &out.nError);
        return out;
    }
    return out;
}

} // namespace uim
