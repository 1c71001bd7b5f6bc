// Faults on chosen calls of the two seams the mover works through (volume
// files and junctions): for its life the object stands in front of the
// host's and fails the calls its rules name with the rule's error, a given
// number of times or always. Paths are matched by their end, with either
// separator; a rename is matched by its new name.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/junction.h"
#include "platform/sysinfo.h"
#include "platform/volfiles.h"

namespace zxtest {

// Test double that sits between the mover and the host's file and junction calls. Construction
// puts the object into both seams and destruction puts back what was there, so a C++ scope bounds
// the faults. A call that can fail goes through Hit, which counts it, looks for a matching rule
// and either sets that rule's error and reports a fault or lets the host do the work. Dress works
// apart from the rules: it only adds attribute bits to what the host reports.
enum class MoveOp { List, OpenRead, OpenWrite, CreateFolder, RemoveFolder, DeleteFile, Rename, SetReparse, DeleteReparse };

struct MoveFault {
    MoveOp nOp;
    std::wstring strEnd;  // the end of the path the call names
    DWORD dwError;
    // Counts down with each fault given: with 2, the first two matching calls fail, the value
    // reaches 0 and the third call goes to the host.
    int nTimes = -1;      // -1: every time
};

class MoveFaults : public IPlatVolFiles, public IPlatJunctions {
public:
    // Calls are forwarded to the host's own objects, not to whatever was installed before, so two
    // live instances do not chain and only the later one's rules apply. The former objects are
    // kept just for the destructor, so nested instances must end in reverse order.
    explicit MoveFaults(std::vector<MoveFault> faults)
        : m_vecFaults(std::move(faults)),
          m_pFiles(PlatGetHostVolFiles()),
          m_pLinks(PlatGetHostJunctions()),
          m_pPrevFiles(PlatSetVolFiles(this)),
          m_pPrevLinks(PlatSetJunctions(this))
    {
    }
    ~MoveFaults() override
    {
        PlatSetVolFiles(m_pPrevFiles);
        PlatSetJunctions(m_pPrevLinks);
    }
    MoveFaults(const MoveFaults&) = delete;
    MoveFaults& operator=(const MoveFaults&) = delete;

    // Entries with that end are listed with these attributes added (what
    // the host's files cannot carry: system, hidden, not indexed).
    void Dress(const std::wstring& strEnd, DWORD dwAttributes) { m_vecDress.push_back({strEnd, dwAttributes}); }

    // Calls of a kind made on paths with that end, failed or not.
    int Calls(MoveOp nOp, const std::wstring& strEnd) const
    {
        // Several full paths can share one end, so their counts are added: one OpenWrite on
        // x/b.dat and two on y/b.dat give 3 for "b.dat".
        int n = 0;
        for (const auto& [key, count] : m_mapCalls)
            if (key.first == nOp && Ends(key.second, strEnd))
                n += count;
        return n;
    }

    // On a fault the host is not asked, so nothing is opened. Otherwise the handle is the host's
    // own, which is why the calls that take a handle can pass it on unchanged.
    PlatVolFile OpenRead(const std::wstring& p) override { return Hit(MoveOp::OpenRead, p) ? nullptr : m_pFiles->OpenRead(p); }
    PlatVolFile OpenWrite(const std::wstring& p) override { return Hit(MoveOp::OpenWrite, p) ? nullptr : m_pFiles->OpenWrite(p); }
    bool GetSize(PlatVolFile h, uint64_t* pSize) override { return m_pFiles->GetSize(h, pSize); }
    bool ReadAt(PlatVolFile h, uint64_t n, void* p, DWORD c, DWORD* pDone) override { return m_pFiles->ReadAt(h, n, p, c, pDone); }
    bool WriteAt(PlatVolFile h, uint64_t n, const void* p, DWORD c, DWORD* pDone) override
    {
        return m_pFiles->WriteAt(h, n, p, c, pDone);
    }
    bool Flush(PlatVolFile h) override { return m_pFiles->Flush(h); }
    void Close(PlatVolFile h) override { m_pFiles->Close(h); }
    bool GetAttributes(const std::wstring& p, DWORD* pAttr) override
    {
        if (!m_pFiles->GetAttributes(p, pAttr))
            return false;
        *pAttr |= Dressing(p);
        return true;
    }
    // Dressed bits are added on reading only, so clearing one here does not take it out of later
    // answers.
    bool SetAttributes(const std::wstring& p, DWORD dw) override { return m_pFiles->SetAttributes(p, dw); }
    bool List(const std::wstring& p, std::vector<PlatDirEntry>* pEntries) override
    {
        if (Hit(MoveOp::List, p) || !m_pFiles->List(p, pEntries))
            return false;
        // The full path is built so that an entry is matched just as GetAttributes matches it;
        // both then report the same added bits.
        for (PlatDirEntry& entry : *pEntries)
            entry.dwAttributes |= Dressing(PlatJoinPath(p, entry.strName));
        return true;
    }
    bool CreateFolder(const std::wstring& p) override { return !Hit(MoveOp::CreateFolder, p) && m_pFiles->CreateFolder(p); }
    bool DeleteFile(const std::wstring& p) override { return !Hit(MoveOp::DeleteFile, p) && m_pFiles->DeleteFile(p); }
    bool RemoveFolder(const std::wstring& p) override { return !Hit(MoveOp::RemoveFolder, p) && m_pFiles->RemoveFolder(p); }
    // The two file renames are neither counted nor failed; MoveOp::Rename covers RenameFolder
    // alone.
    bool RenameFile(const std::wstring& a, const std::wstring& b) override { return m_pFiles->RenameFile(a, b); }
    bool RenameOver(const std::wstring& a, const std::wstring& b) override { return m_pFiles->RenameOver(a, b); }

    PlatJunctionResult SetReparse(const std::wstring& p, const std::vector<uint8_t>& data) override
    {
        return Hit(MoveOp::SetReparse, p) ? PlatJunction_Refused : m_pLinks->SetReparse(p, data);
    }
    PlatJunctionResult GetReparse(const std::wstring& p, std::vector<uint8_t>* pData) override
    {
        return m_pLinks->GetReparse(p, pData);
    }
    PlatJunctionResult DeleteReparse(const std::wstring& p, const std::vector<uint8_t>& header) override
    {
        return Hit(MoveOp::DeleteReparse, p) ? PlatJunction_Refused : m_pLinks->DeleteReparse(p, header);
    }
    bool IsJunction(const std::wstring& p) override { return m_pLinks->IsJunction(p); }
    bool RenameFolder(const std::wstring& a, const std::wstring& b, bool bReplace) override
    {
        return !Hit(MoveOp::Rename, b) && m_pLinks->RenameFolder(a, b, bReplace);
    }
    bool DeleteAtRestart(const std::wstring& p) override { return m_pLinks->DeleteAtRestart(p); }

private:
    static std::wstring Slashed(std::wstring str)
    {
        for (wchar_t& ch : str)
            if (ch == L'\\')
                ch = L'/';
        return str;
    }
    // Compares characters, case included, not whole path parts: "B" also matches "src/AB". The end
    // "src/B" matches the folder itself but not "src/B/b.dat", so a fault on a folder leaves its
    // files alone. The size test comes first because the subtraction would wrap for an end longer
    // than the path.
    static bool Ends(const std::wstring& strPath, const std::wstring& strEnd)
    {
        const std::wstring a = Slashed(strPath), b = Slashed(strEnd);
        return a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0;
    }
    DWORD Dressing(const std::wstring& strPath) const
    {
        DWORD dw = 0;
        for (const auto& [strEnd, dwAdd] : m_vecDress)
            if (Ends(strPath, strEnd))
                dw |= dwAdd;
        return dw;
    }
    bool Hit(MoveOp nOp, const std::wstring& strPath)
    {
        // Counted before the rules are looked at, so failed calls count too. With the separators
        // unified, a path spelled either way has one key.
        ++m_mapCalls[{nOp, Slashed(strPath)}];
        for (MoveFault& f : m_vecFaults) {
            // A used-up rule is passed over rather than ending the search, so a later rule for the
            // same call can take its place. The first live match wins.
            if (f.nOp != nOp || f.nTimes == 0 || !Ends(strPath, f.strEnd))
                continue;
            if (f.nTimes > 0)
                --f.nTimes;
            PlatSetLastError(f.dwError);
            return true;
        }
        return false;
    }

    std::vector<MoveFault> m_vecFaults;
    IPlatVolFiles* m_pFiles;
    IPlatJunctions* m_pLinks;
    IPlatVolFiles* m_pPrevFiles;
    IPlatJunctions* m_pPrevLinks;
    std::map<std::pair<MoveOp, std::wstring>, int> m_mapCalls;
    std::vector<std::pair<std::wstring, DWORD>> m_vecDress;
};

}  // namespace zxtest
