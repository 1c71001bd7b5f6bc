#include "engine/io/undolog.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "engine/io/movejnl.h"
#include "engine/report/logfile.h"
#include "ondisk/gptformat.h"
#include "ondisk/lebytes.h"
#include "platform/device.h"
#include "platform/textconv.h"
#include "platform/volfiles.h"

namespace {

constexpr char kUndoMagic[4] = {'Z', 'X', 'U', 'L'};
constexpr size_t kUndoHead = 16;
// A write longer than this is kept in records of at most this many bytes.
constexpr int64_t kUndoRecordBytes = int64_t{4} << 20;

std::atomic<int> g_nUndoLogs {0};

struct UndoLog {
    std::wstring strPath;
    uint32_t nDisk = 0;
    int64_t nFirst = 0;
    int64_t nEnd = 0;
    std::function<bool(int64_t)> pFree;
    HANDLE hLog = INVALID_HANDLE_VALUE;
    std::unordered_set<int64_t> kept;
};

struct UndoState {
    std::mutex lock;
    std::vector<std::unique_ptr<UndoLog>> logs;
};

UndoState& Undo()
{
    static UndoState s_state;
    return s_state;
}

bool AppendRecord(HANDLE hLog, int64_t nSector, uint32_t nCount, const uint8_t* pData, size_t nBytes)
{
    std::vector<uint8_t> rec(kUndoHead + nBytes + 4);
    std::memcpy(rec.data(), kUndoMagic, 4);
    PutLe32(rec.data() + 4, nCount);
    PutLe64(rec.data() + 8, static_cast<uint64_t>(nSector));
    std::memcpy(rec.data() + kUndoHead, pData, nBytes);
    PutLe32(rec.data() + kUndoHead + nBytes, GptCrc32(rec.data(), kUndoHead + nBytes));
    DWORD dwDone = 0;
    return PlatWriteFile(hLog, rec.data(), static_cast<DWORD>(rec.size()), &dwDone) && dwDone == rec.size();
}

// Keeps the old bytes of the sectors of one log a write overwrites. pNew,
// when given, holds the bytes the write puts at [nSector, nSector + nCount):
// a sector that already holds them is not kept (the write leaves it as it
// was, cut or not) and stays unkept, so that a later write that changes it
// keeps it then. bFlush: the log is flushed once when anything was appended.
bool KeepFor(UndoLog& log, HANDLE hDisk, int64_t nSector, int32_t nCount, const uint8_t* pNew,
             const std::function<bool(void* pBuf, int64_t nSector, int32_t nCount)>& read, bool bFlush,
             bool* pAppended, int64_t* pSame = nullptr)
{
    const int64_t nFrom = std::max(nSector, log.nFirst);
    const int64_t nTo = std::min(nSector + nCount, log.nEnd);
    if (nFrom >= nTo)
        return true;
    const uint32_t nSize = GetBytesPerSector(hDisk);
    bool bAppended = false;
    auto fail = [&](int64_t a) {
        GetObjectLog()->Write("%s: The old bytes of sector %lld could not be kept; it is not written.", ZX_LOC,
                              static_cast<long long>(a));
        return false;
    };
    // Appends the sectors [a, b) of old (read from sector nBase on).
    auto append = [&](const uint8_t* old, int64_t nBase, int64_t a, int64_t b) {
        if (!AppendRecord(log.hLog, a, static_cast<uint32_t>(b - a), old + (a - nBase) * nSize,
                          static_cast<size_t>(b - a) * nSize))
            return fail(a);
        for (int64_t i = a; i < b; ++i)
            log.kept.insert(i);
        bAppended = true;
        return true;
    };
    // Runs of sectors not kept yet that the old volume reads.
    int64_t nRun = -1;
    auto keepRun = [&](int64_t nStop) {
        for (int64_t a = nRun; a < nStop;) {
            const int64_t n = std::min<int64_t>(nStop - a, kUndoRecordBytes / nSize);
            // Read over whole before it is looked at: no zeroing first.
            std::unique_ptr<uint8_t[]> pOld(new (std::nothrow) uint8_t[static_cast<size_t>(n) * nSize]);
            if (!pOld || !read(pOld.get(), a, static_cast<int32_t>(n)))
                return fail(a);
            const uint8_t* old = pOld.get();
            if (!pNew) {
                if (!append(old, a, a, a + n))
                    return false;
            } else {
                int64_t nDiff = -1;
                for (int64_t i = a; i <= a + n; ++i) {
                    const bool bSame = i == a + n || std::memcmp(old + (i - a) * nSize,
                                                                 pNew + (i - nSector) * nSize, nSize) == 0;
                    if (bSame && i < a + n && pSame)
                        ++*pSame;
                    if (!bSame && nDiff < 0)
                        nDiff = i;
                    if (bSame && nDiff >= 0) {
                        if (!append(old, a, nDiff, i))
                            return false;
                        nDiff = -1;
                    }
                }
            }
            a += n;
        }
        nRun = -1;
        return true;
    };
    for (int64_t i = nFrom; i < nTo; ++i) {
        // The free test first: the data a step moves goes to free sectors,
        // hundreds of thousands of them, and it is cheaper than the set's.
        const bool bKeep = !(log.pFree && log.pFree(i)) && !log.kept.count(i);
        if (bKeep && nRun < 0)
            nRun = i;
        if (!bKeep && nRun >= 0 && !keepRun(i))
            return false;
    }
    if (nRun >= 0 && !keepRun(nTo))
        return false;
    if (bAppended && bFlush && !PlatFlushFileBuffers(log.hLog))
        return fail(nFrom);
    if (bAppended && pAppended)
        *pAppended = true;
    return true;
}

}  // namespace

bool BeginUndoLog(const std::wstring& strPath, uint32_t nDisk, int64_t nFirst, int64_t nEnd,
                  std::function<bool(int64_t nSector)> pFree)
{
    UndoState& s = Undo();
    std::lock_guard<std::mutex> guard(s.lock);
    for (const auto& p : s.logs)
        if (p->strPath == strPath)
            return false;
    HANDLE h = PlatCreateFile(strPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    // An empty log needs no flush: no sector it would keep is written
    // before its record is flushed, and the flush takes the file with it.
    if (h == INVALID_HANDLE_VALUE)
        return false;
    auto log = std::make_unique<UndoLog>();
    log->strPath = strPath;
    log->hLog = h;
    log->nDisk = nDisk;
    log->nFirst = nFirst;
    log->nEnd = nEnd;
    log->pFree = std::move(pFree);
    s.logs.push_back(std::move(log));
    ++g_nUndoLogs;
    return true;
}

void EndUndoLog(const std::wstring& strPath)
{
    UndoState& s = Undo();
    std::lock_guard<std::mutex> guard(s.lock);
    for (auto it = s.logs.begin(); it != s.logs.end(); ++it) {
        if ((*it)->strPath != strPath)
            continue;
        if ((*it)->hLog != INVALID_HANDLE_VALUE)
            PlatCloseHandle((*it)->hLog);
        s.logs.erase(it);
        --g_nUndoLogs;
        return;
    }
}

bool UndoLogUp()
{
    return g_nUndoLogs.load() > 0;
}

bool UndoLogBeforeWrite(HANDLE hDisk, uint32_t nDisk, int64_t nSector, int32_t nCount, const void* pNew,
                        const std::function<bool(void* pBuf, int64_t nSector, int32_t nCount)>& read,
                        bool* pUnchanged)
{
    UndoState& s = Undo();
    std::lock_guard<std::mutex> guard(s.lock);
    if (pUnchanged)
        *pUnchanged = false;
    if (nCount <= 0)
        return true;
    for (const auto& p : s.logs) {
        if (p->nDisk != nDisk)
            continue;
        int64_t nSame = 0;
        if (!KeepFor(*p, hDisk, nSector, nCount, static_cast<const uint8_t*>(pNew), read, true, nullptr, &nSame))
            return false;
        // Every sector was read just now and holds what the write would put there.
        if (pUnchanged && pNew && nSame == nCount)
            *pUnchanged = true;
    }
    return true;
}

bool UndoLogBeforeWrites(HANDLE hDisk, uint32_t nDisk, const std::vector<std::pair<int64_t, int32_t>>& vecRuns,
                         const std::function<bool(void* pBuf, int64_t nSector, int32_t nCount)>& read)
{
    UndoState& s = Undo();
    std::lock_guard<std::mutex> guard(s.lock);
    for (const auto& p : s.logs) {
        if (p->nDisk != nDisk)
            continue;
        bool bAppended = false;
        for (const auto& [nSector, nCount] : vecRuns)
            if (nCount > 0 && !KeepFor(*p, hDisk, nSector, nCount, nullptr, read, false, &bAppended))
                return false;
        // Nothing of the writes may reach the disk before all they overwrite is kept.
        if (bAppended && !PlatFlushFileBuffers(p->hLog)) {
            GetObjectLog()->Write("%s: The undo log %s could not be flushed; nothing is written.", ZX_LOC,
                                  PlatWideToNarrow(p->strPath).c_str());
            return false;
        }
    }
    return true;
}

bool ReplayUndoLog(const std::wstring& strPath, uint32_t nDisk)
{
    HANDLE hLog = PlatCreateFile(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (hLog == INVALID_HANDLE_VALUE)
        return true;
    std::vector<uint8_t> all;
    uint8_t buf[65536];
    for (;;) {
        DWORD dwGot = 0;
        if (!PlatReadFile(hLog, buf, sizeof(buf), &dwGot)) {
            PlatCloseHandle(hLog);
            return false;
        }
        if (dwGot == 0)
            break;
        all.insert(all.end(), buf, buf + dwGot);
    }
    PlatCloseHandle(hLog);
    HANDLE hDisk = OpenDisk(nDisk);
    if (hDisk == INVALID_HANDLE_VALUE || hDisk == nullptr)
        return false;
    const uint32_t nSize = GetBytesPerSector(hDisk);
    struct Rec {
        int64_t nSector;
        uint32_t nCount;
        size_t nAt;
    };
    std::vector<Rec> recs;
    for (size_t nAt = 0; nAt + kUndoHead + 4 <= all.size();) {
        const uint32_t nCount = GetLe32(all.data() + nAt + 4);
        const size_t nBytes = static_cast<size_t>(nCount) * nSize;
        if (std::memcmp(all.data() + nAt, kUndoMagic, 4) != 0 || nCount == 0 ||
            nBytes > static_cast<size_t>(kUndoRecordBytes) || nAt + kUndoHead + nBytes + 4 > all.size() ||
            GetLe32(all.data() + nAt + kUndoHead + nBytes) != GptCrc32(all.data() + nAt, kUndoHead + nBytes))
            break;
        recs.push_back(Rec{static_cast<int64_t>(GetLe64(all.data() + nAt + 8)), nCount, nAt + kUndoHead});
        nAt += kUndoHead + nBytes + 4;
    }
    bool bOk = true;
    for (auto it = recs.rbegin(); bOk && it != recs.rend(); ++it)
        bOk = WriteSector(hDisk, all.data() + it->nAt, it->nSector, static_cast<int32_t>(it->nCount));
    bOk = bOk && PlatFlushFileBuffers(hDisk);
    CloseDisk(hDisk);
    if (!bOk)
        GetObjectLog()->Write("%s: The kept bytes of the undo log could not all be written back.", ZX_LOC);
    return bOk;
}

bool UndoLogFolders::AnyBeside(const std::wstring& strImage)
{
    if (strImage.empty())
        return false;
    const size_t nSep = strImage.find_last_of(L"/\\");
    const std::wstring strFolder = nSep == std::wstring::npos ? std::wstring(L".") : strImage.substr(0, nSep);
    const std::wstring strHead = (nSep == std::wstring::npos ? strImage : strImage.substr(nSep + 1)) + L".";
    const std::wstring strTail = L".undo";
    auto it = std::find_if(m_vecFolders.begin(), m_vecFolders.end(),
                           [&](const std::pair<std::wstring, Folder>& f) { return f.first == strFolder; });
    if (it == m_vecFolders.end()) {
        Folder folder;
        std::vector<PlatDirEntry> entries;
        folder.bListed = PlatGetHostVolFiles()->List(strFolder, &entries);
        for (const PlatDirEntry& e : entries)
            folder.vecNames.push_back(e.strName);
        m_vecFolders.emplace_back(strFolder, std::move(folder));
        it = m_vecFolders.end() - 1;
    }
    if (!it->second.bListed)
        return true;
    return std::any_of(it->second.vecNames.begin(), it->second.vecNames.end(), [&](const std::wstring& strName) {
        return strName.size() > strHead.size() + strTail.size() && strName.compare(0, strHead.size(), strHead) == 0 &&
               strName.compare(strName.size() - strTail.size(), strTail.size(), strTail) == 0;
    });
}

std::vector<int64_t> UndoLogStartsBeside(const std::wstring& strImage, const std::wstring& strKind)
{
    std::vector<int64_t> vecStarts;
    const size_t nSep = strImage.find_last_of(L"/\\");
    const std::wstring strFolder = nSep == std::wstring::npos ? std::wstring(L".") : strImage.substr(0, nSep);
    const std::wstring strHead = (nSep == std::wstring::npos ? strImage : strImage.substr(nSep + 1)) + L"." + strKind;
    const std::wstring strTail = L".undo";
    std::vector<PlatDirEntry> entries;
    if (strImage.empty() || !PlatGetHostVolFiles()->List(strFolder, &entries))
        return vecStarts;
    for (const PlatDirEntry& e : entries) {
        const std::wstring& strName = e.strName;
        if (strName.size() <= strHead.size() + strTail.size() || strName.compare(0, strHead.size(), strHead) != 0 ||
            strName.compare(strName.size() - strTail.size(), strTail.size(), strTail) != 0)
            continue;
        const std::wstring strStart = strName.substr(strHead.size(), strName.size() - strHead.size() - strTail.size());
        if (strStart.size() > 18 || strStart.find_first_not_of(L"0123456789") != std::wstring::npos)
            continue;
        vecStarts.push_back(std::stoll(strStart));
    }
    return vecStarts;
}

bool BeginUndoStep(const std::wstring& strJournal, uint32_t nDisk, int64_t nStart)
{
    // A log an earlier step left must never be taken for this step's.
    PlatDeleteFile(UndoLogPath(strJournal));
    if (PlatPathExists(UndoLogPath(strJournal)))
        return false;
    HANDLE hDisk = OpenDisk(nDisk);
    if (hDisk == INVALID_HANDLE_VALUE || hDisk == nullptr)
        return false;
    const uint32_t nSize = GetBytesPerSector(hDisk);
    MoveJournalHead head = NewMoveJournalHead(kMoveJournalUndo, nDisk, nSize, nStart, nStart);
    head.pieces.push_back(MovePiece{0, 1});
    const bool bId = MoveJournalDiskId(hDisk, nSize, &head.nDiskId);
    CloseDisk(hDisk);
    CMoveJournal journal;
    return bId && journal.Create(strJournal, head);
}

bool EndUndoStep(const std::wstring& strJournal, bool bDone)
{
    CMoveJournal journal;
    if (!journal.Open(strJournal) || journal.Head().nKind != kMoveJournalUndo)
        return false;
    const uint32_t nDisk = journal.Head().nDiskIndex;
    if (bDone) {
        HANDLE hDisk = OpenDisk(nDisk);
        const bool bSaid = hDisk != INVALID_HANDLE_VALUE && hDisk != nullptr && journal.Advance(hDisk, 1);
        CloseDisk(hDisk);
        return bSaid;
    }
    journal.Close();
    if (ReplayUndoLog(UndoLogPath(strJournal), nDisk))
        RemoveStepJournal(strJournal);
    return false;
}

int ResumeUndoStep(const std::wstring& strJournal)
{
    CMoveJournal journal;
    if (!journal.Open(strJournal) || journal.Head().nKind != kMoveJournalUndo)
        return 0;
    if (journal.Next() >= journal.Head().pieces.size())
        return 1;
    const uint32_t nDisk = journal.Head().nDiskIndex;
    journal.Close();
    return ReplayUndoLog(UndoLogPath(strJournal), nDisk) ? 2 : 0;
}
