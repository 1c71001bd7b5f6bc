// Write faults on chosen paths of the volumes an engine reaches through a
// router (the partitions of image disks): for its life the object stands
// between every CRoutedVolFiles made meanwhile and its volumes, and fails
// the writes its rules name with PLAT_ERR_WRITE_FAULT, changing nothing;
// reads and every other write go to the volume. A rule names a volume by
// the end of its root ("Harddisk1\Sector2048"), a path below the root (that
// file or folder and everything below it, ASCII case ignored), the kinds of
// writes and which of the matching writes fails: every one, or only the
// n-th (counted over all the volumes the rule matches, from the object's
// start), so that one step of several that write the same file fails alone.
// A file's replacement, written whole beside it ("<name>.zxnew", or
// "<name>.zxtmp" for a new file) before it takes the name, is a write of
// that file.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sysinfo.h"
#include "platform/volfiles.h"
#include "platform/volfiles_route.h"

namespace zxtest {

class VolWriteFaults : public IPlatVolumeInterposer {
public:
    enum : unsigned {
        kOpenWrite = 1,
        kWriteAt = 2,
        kFlush = 4,
        kSetAttributes = 8,
        kCreateFolder = 16,
        kDeleteFile = 32,
        kRemoveFolder = 64,
        kRename = 128,  // RenameFile and RenameOver, matched by either path
        kAllWrites = 255,
    };
    struct Rule {
        std::wstring strRootEnd;  // empty: every volume
        std::wstring strPath;     // below the root, with a leading backslash
        unsigned nWrites = kAllWrites;
        int nOccurrence = 0;  // 0: every matching write; n: the n-th alone
    };

    explicit VolWriteFaults(std::vector<Rule> rules) : m_vecRules(std::move(rules))
    {
        m_vecSeen.assign(m_vecRules.size(), 0);
        m_pPrevious = PlatSetVolumeInterposer(this);
    }
    ~VolWriteFaults() override { PlatSetVolumeInterposer(m_pPrevious); }
    VolWriteFaults(const VolWriteFaults&) = delete;
    VolWriteFaults& operator=(const VolWriteFaults&) = delete;

    // The writes failed so far, as "kind path" lines.
    const std::vector<std::wstring>& Failed() const { return m_vecFailed; }

    IPlatVolFiles* Enter(const std::wstring& strRoot, IPlatVolFiles* pFiles) override
    {
        m_vecVolumes.push_back(std::make_unique<Volume>(*this, strRoot, pFiles));
        return m_vecVolumes.back().get();
    }
    void Leave(IPlatVolFiles* pEntered) override
    {
        for (auto it = m_vecVolumes.begin(); it != m_vecVolumes.end(); ++it)
            if (it->get() == pEntered) {
                m_vecVolumes.erase(it);
                return;
            }
    }

private:
    static wchar_t Fold(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }
    static bool SameText(const std::wstring& a, size_t nAt, const std::wstring& b)
    {
        if (a.size() < nAt + b.size())
            return false;
        for (size_t i = 0; i < b.size(); ++i)
            if (Fold(a[nAt + i]) != Fold(b[i]))
                return false;
        return true;
    }
    // Whether the write of kind nKind at strFull (root and path) fails.
    bool Fails(const std::wstring& strRoot, const std::wstring& strFull, unsigned nKind, const wchar_t* pszKind)
    {
        std::wstring strBelow = strFull.size() >= strRoot.size() ? strFull.substr(strRoot.size()) : strFull;
        for (const wchar_t* pszSuffix : {L".zxnew", L".zxtmp"}) {
            const std::wstring strSuffix = pszSuffix;
            if (strBelow.size() > strSuffix.size() && SameText(strBelow, strBelow.size() - strSuffix.size(), strSuffix))
                strBelow.resize(strBelow.size() - strSuffix.size());
        }
        for (size_t i = 0; i < m_vecRules.size(); ++i) {
            const Rule& r = m_vecRules[i];
            if (!(r.nWrites & nKind))
                continue;
            if (!r.strRootEnd.empty() && (strRoot.size() < r.strRootEnd.size() ||
                                          !SameText(strRoot, strRoot.size() - r.strRootEnd.size(), r.strRootEnd)))
                continue;
            if (!SameText(strBelow, 0, r.strPath) ||
                (strBelow.size() > r.strPath.size() && strBelow[r.strPath.size()] != L'\\'))
                continue;
            ++m_vecSeen[i];
            if (r.nOccurrence != 0 && m_vecSeen[i] != r.nOccurrence)
                continue;
            m_vecFailed.push_back(std::wstring(pszKind) + L" " + strBelow);
            PlatSetLastError(PLAT_ERR_WRITE_FAULT);
            return true;
        }
        return false;
    }

    class Volume : public IPlatVolFiles {
    public:
        Volume(VolWriteFaults& owner, std::wstring strRoot, IPlatVolFiles* pInner)
            : m_owner(owner), m_strRoot(std::move(strRoot)), m_pInner(pInner)
        {
        }
        PlatVolFile OpenRead(const std::wstring& p) override { return Remember(m_pInner->OpenRead(p), p); }
        PlatVolFile OpenWrite(const std::wstring& p) override
        {
            return Fails(p, kOpenWrite, L"OpenWrite") ? nullptr : Remember(m_pInner->OpenWrite(p), p);
        }
        bool GetSize(PlatVolFile h, uint64_t* pSize) override { return m_pInner->GetSize(h, pSize); }
        bool ReadAt(PlatVolFile h, uint64_t n, void* p, DWORD c, DWORD* pDone) override
        {
            return m_pInner->ReadAt(h, n, p, c, pDone);
        }
        bool WriteAt(PlatVolFile h, uint64_t n, const void* p, DWORD c, DWORD* pDone) override
        {
            if (Fails(m_mapPaths[h], kWriteAt, L"WriteAt")) {
                if (pDone)
                    *pDone = 0;
                return false;
            }
            return m_pInner->WriteAt(h, n, p, c, pDone);
        }
        bool Flush(PlatVolFile h) override { return !Fails(m_mapPaths[h], kFlush, L"Flush") && m_pInner->Flush(h); }
        void Close(PlatVolFile h) override
        {
            m_mapPaths.erase(h);
            m_pInner->Close(h);
        }
        bool GetAttributes(const std::wstring& p, DWORD* pAttr) override { return m_pInner->GetAttributes(p, pAttr); }
        bool SetAttributes(const std::wstring& p, DWORD dw) override
        {
            return !Fails(p, kSetAttributes, L"SetAttributes") && m_pInner->SetAttributes(p, dw);
        }
        bool List(const std::wstring& p, std::vector<PlatDirEntry>* pEntries) override
        {
            return m_pInner->List(p, pEntries);
        }
        bool CreateFolder(const std::wstring& p) override
        {
            return !Fails(p, kCreateFolder, L"CreateFolder") && m_pInner->CreateFolder(p);
        }
        bool DeleteFile(const std::wstring& p) override
        {
            return !Fails(p, kDeleteFile, L"DeleteFile") && m_pInner->DeleteFile(p);
        }
        bool RemoveFolder(const std::wstring& p) override
        {
            return !Fails(p, kRemoveFolder, L"RemoveFolder") && m_pInner->RemoveFolder(p);
        }
        bool RenameFile(const std::wstring& a, const std::wstring& b) override
        {
            return !Fails(a, kRename, L"RenameFile") && !Fails(b, kRename, L"RenameFile") &&
                   m_pInner->RenameFile(a, b);
        }
        bool RenameOver(const std::wstring& a, const std::wstring& b) override
        {
            return !Fails(a, kRename, L"RenameOver") && !Fails(b, kRename, L"RenameOver") &&
                   m_pInner->RenameOver(a, b);
        }

    private:
        bool Fails(const std::wstring& p, unsigned nKind, const wchar_t* pszKind)
        {
            return m_owner.Fails(m_strRoot, p, nKind, pszKind);
        }
        PlatVolFile Remember(PlatVolFile h, const std::wstring& p)
        {
            if (h)
                m_mapPaths[h] = p;
            return h;
        }

        VolWriteFaults& m_owner;
        std::wstring m_strRoot;
        IPlatVolFiles* m_pInner;
        std::map<PlatVolFile, std::wstring> m_mapPaths;
    };

    std::vector<Rule> m_vecRules;
    std::vector<int> m_vecSeen;
    std::vector<std::wstring> m_vecFailed;
    std::vector<std::unique_ptr<Volume>> m_vecVolumes;
    IPlatVolumeInterposer* m_pPrevious = nullptr;
};

}  // namespace zxtest
