// The boot-time hand-off file "kvzx.ini": the pending queue written for a
// program that runs it after a restart, before Windows is up (or for this
// program itself inside WinPE), and read back record by record.
//
// The file lies in the system's Windows folder. Text is UTF-16LE without a
// byte-order mark, every line ends with CR LF. A line is a run of fields
// "key=value;" with no escaping:
//
//   Pointer=<k>;                         next operation line to run (from 1), 0: none left
//   DiskIndex=..;PartitionCount=..;DiskSign=..;[DiskGuid=..;][SerialNum=..;]
//   (an empty line after each disk line as the writer first writes it)
//   Operation=<type>;DiskIndex=..;...    one line per queued record, in order
//
// Record kinds without a line of their own leave an empty line in their place;
// the pointer counts "Operation=" lines only. DiskSign is the disk's short
// identity (an MBR signature as 8 hex digits; for a GPT disk 32 hex digits
// made of the GUID's words at bytes 0, 4, 6 and its bytes 8 and 12). Since
// that short form leaves six GUID bytes out, GPT disk lines also carry
// DiskGuid, the whole GUID (32 hex digits, bytes in on-disk order), and a
// disk is known again only by its whole identity. Readers skip keys they do
// not know, so the extra field costs them nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ops/operation.h"

// ---- limits every reader applies ----
constexpr size_t kHandoffLineChars = 4096;
constexpr size_t kHandoffFieldChars = 255;
constexpr size_t kHandoffSignChars = 64;
constexpr size_t kHandoffSerialChars = 259;
constexpr size_t kHandoffLabelChars = 64;
constexpr size_t kHandoffMaxItems = 256;

// The file's full path (Windows folder + "kvzx.ini"); false when the Windows
// folder cannot be had.
bool HandoffFilePath(std::wstring* pPath);

// The short identity text of a disk ("00000000" for none usable), and the
// whole GPT GUID as 32 hex digits (empty on an MBR disk or an all-zero GUID).
std::wstring HandoffDiskSign(IDisk* pDisk, bool bRemovableAsZero);
std::wstring HandoffDiskGuid(IDisk* pDisk);
// Partitions of a disk with a nonzero type byte.
int32_t HandoffTypedPartCount(IDisk* pDisk);

// The disk line of one disk, with its CR LF.
std::wstring HandoffDiskLine(IDisk* pDisk, bool bRemovableAsZero);

// The operation line of one record (without CR LF; empty for kinds without a
// line). False, with the reason, when the record cannot be carried: its
// layout lacks what the line needs, a text holds a character the format
// cannot carry (';', '=', CR, LF, NUL) or the line is too long to be read
// back.
bool HandoffRecordLine(IManager* pMgr, const OperationRecord& rec, std::wstring* pLine, std::wstring* pWhy);

// Appends one line and CR LF to the file; with bTruncate the file is emptied
// first. Nonzero on success.
int WriteConfigFile(void* pUnused, const std::wstring& strLine, int bTruncate);
// Makes the file anew with the header and the disk lines of the manager's
// first snapshot. 1 or 0.
int BeginConfigFile(void* pUnused, IManager* pMgr);
// Makes the whole file for the records as one replacement: an existing file
// is left whole when anything fails. 1 or 0.
int UpdateConfigFile(void* pUnused, const std::vector<OperationRecord>& vecRecords, IManager* pMgr);
// The same with the disk lines of the given layout: the disks as they are
// when the records before these have run.
int UpdateConfigFileOver(const std::vector<OperationRecord>& vecRecords, IDiskMgr* pLayout, IManager* pMgr);

// ---- the reader ----

struct ConfigPartItem {
    int64_t SS = 0;
    int64_t NSS = 0;
    int64_t NTS = 0;
    int32_t IP = 0;
    wchar_t DL = 0;
    int32_t ESP = 0;
    int32_t ACTEX = 0;
    int32_t SYSEX = 0;
    int32_t BOOTEX = 0;
};

// One operation line as read.
struct ConfigOperation {
    int32_t Operation = 0;
    int32_t DiskIndex = 0;
    int32_t DestDiskIndex = 0;
    int64_t StartSector = 0;
    int64_t TotalSector = 0;
    int64_t NewStartSector = 0;
    int64_t NewTotalSector = 0;
    int32_t IsPrimary = 0;
    wchar_t DriveLetter = 0;
    wchar_t Label[kHandoffLabelChars + 1] = {};
    int32_t FileSysType = 0;
    int32_t ClusterSize = 0;
    int32_t IsErase = 0;
    int32_t IsHide = 0;
    int32_t Passes = 0;
    int32_t WipeMethod = 0;
    int32_t WipePart = 0;
    int32_t ToNtfs = 0;
    int32_t IsSbys = 0;
    int32_t IsEqualSrc = 0;
    int32_t IsLogical = 0;
    int32_t PartCount = 0;
    std::unique_ptr<std::vector<ConfigPartItem>> Items;  // only for a disk copy
    uint64_t Serial = 0;
    int32_t PartType = 0;
    int32_t SSD = 0;
    int32_t MOS = 0;
    int32_t MbrType = 0;
    int32_t IsMBR = 0;
    int32_t LIKE = 0;
    int32_t CLR = 0;
    uint64_t exClusterSize = 0;
    int32_t ResizeType = 0;
    int32_t GA = 0;
    int32_t AlignSector = 0;
    int32_t AllAlign = 0;
    int32_t bRight = 0;
    int32_t LineNumber = 0;  // its number among the operation lines, from 1
};

// A partition a record the runner began changes, by its entry: gone from
// where it was (Before) or there where it will be (After). A partition that
// moves or is resized is both.
struct HandoffRunChange {
    int32_t nDisk = 0;  // the file's disk number
    bool bAfter = false;
    int64_t nStart = 0;
    int64_t nSectors = 0;
};

// One disk line as the disk check compares it.
struct ConfigDiskItem {
    int32_t nIndex = 0;
    int32_t nPartCount = 0;
    std::wstring strSign;
    std::wstring strGuid;
    std::wstring strSerial;
};

// Reads the hand-off file at construction: the operation lines from the
// pointer on. Every damage (a field without "=", a repeated key, a field,
// label or line beyond the limits, a value that is no number, a line that
// lacks a field its kind needs, a file that does not end with CR LF) stops
// the parse: the list is then cleared and nothing may run.
class CConfigMgr {
public:
    explicit CConfigMgr(IManager* pMgr);
    ~CConfigMgr();
    CConfigMgr(const CConfigMgr&) = delete;
    CConfigMgr& operator=(const CConfigMgr&) = delete;

    bool IsOpen() const { return m_bOpen; }
    // The Windows folder could not be read: whether a file is there cannot be
    // told (IsOpen is false then too).
    bool IsUnreadable() const { return m_bUnreadable; }
    // 1 when the parse ran to the end of the file.
    int32_t GetParseResult() const { return m_nParseResult; }
    // Why the parse stopped, for the caller's message; empty when it did not.
    const std::wstring& GetParseError() const { return m_strParseError; }

    // The pointer of the header, 0 when none can be read.
    int32_t ReadPointer();
    // Operation lines of the file.
    int32_t GetTotalCount() const { return m_nTotalCount; }
    // How many parsed operations, from the first, may run now.
    int32_t GetLoadCount(IManager* pMgr);
    int32_t GetParsedCount() const { return static_cast<int32_t>(m_vecOps.size()); }
    ConfigOperation* GetOperationItem(int32_t nIndex);

    // Rewrites the header line; the rest stays. 1 or 0.
    int WritePointer(int32_t nValue);
    // Fresh disk lines from the manager's last snapshot; the operation lines stay. 1 or 0.
    int UpdateHeader(IManager* pMgr);
    int UpdatePointer(IManager* pMgr);
    int UpdateHeaderAndPointer(IManager* pMgr);
    // The header and disk lines made anew in one replacement: the pointer
    // given (the old header when negative) and fresh disk lines of the
    // snapshot's fixed disks. 1 or 0.
    int RewriteHeader(IDiskMgr* pSnapshot, int32_t nPointer);

    // The disk lines of the file, in order; false when a line is damaged.
    bool ReadDiskItems(std::vector<ConfigDiskItem>* pItems);

    // ---- the record the runner has begun ----
    // A block of its own between the header and the disk lines, written
    // with the pointer in one replacement before the record runs and gone
    // with the next replacement that moves the pointer (RewriteHeader,
    // WritePointer); the operation lines are never touched:
    //   Running=<k>;                                  record k has begun
    //   Change=<disk>;Before=<start>+<sectors>;       an entry it removes
    //   Change=<disk>;After=<start>+<sectors>;        an entry it makes
    //   NextDiskIndex=..;PartitionCount=..;...        the disk lines it leaves
    // So a cut between the record's last write and the pointer's move is
    // told apart from a record that never ran, and the disks it changed are
    // still the file's disks. Readers that know no such lines skip them.
    // The record begun, 0 when none is noted.
    int32_t GetRunning();
    bool ReadRunChanges(std::vector<HandoffRunChange>* pChanges);
    // The disk lines the begun record leaves (none when none is noted).
    bool ReadNextDiskItems(std::vector<ConfigDiskItem>* pItems);
    // Notes record nLine as begun, with what it changes and the disk lines of
    // the layout after it (its snapshot). 1 or 0.
    int WriteRunState(int32_t nLine, const std::vector<HandoffRunChange>& changes, IDiskMgr* pAfter);
    // The present number of a disk the file numbers nFile.
    int32_t PresentIndexOf(int32_t nFile) const;

    // (file index, present index) of every disk the check found under
    // another number. Rewritten disk lines keep the file's numbers, which
    // the operation lines use.
    void SetDiskMap(const std::vector<std::pair<int32_t, int32_t>>& vecMap) { m_vecDiskMap = vecMap; }
    int32_t FileIndexOf(int32_t nPresent) const;

private:
    bool ReadText(std::wstring* pText);
    // The lines of the begun record's block, and where the disk lines start.
    bool ReadRunBlock(std::vector<std::wstring>* pLines);
    bool ReplaceText(const std::wstring& strText);
    void Parse(IManager* pMgr);
    bool ParseLine(const std::wstring& strLine, ConfigOperation* pOp, std::wstring* pWhy);
    int32_t BootTouchIndex(IManager* pMgr, bool* pHasBoot);

    std::wstring m_strPath;
    bool m_bOpen = false;
    bool m_bUnreadable = false;
    std::vector<std::unique_ptr<ConfigOperation>> m_vecOps;
    int32_t m_nParseResult = 0;
    int32_t m_nTotalCount = 0;
    std::wstring m_strParseError;
    IManager* m_pMgr = nullptr;
    std::vector<std::pair<int32_t, int32_t>> m_vecDiskMap;
};

// Splits file text into lines as every reader does: a line ends after LF or
// after kHandoffLineChars characters; a leading byte-order mark is dropped and
// a closing CR LF removed. *pTooLong is set when a line was cut at the limit.
std::vector<std::wstring> HandoffSplitLines(const std::wstring& strText, bool* pTooLong);

// Checks the disks named in the file against the present ones. Every present
// fixed disk must match exactly one disk line by its identity and serial
// (whole GUID where the line has one); with bRemap each parsed operation's
// disk numbers are translated to the present ones. Every disk an operation
// names must be one the check matched. The disk lines the record the
// pointer names leaves, when the file notes it begun, match as well as the
// file's own. 1 when the disks match, else 0.
int CheckConfig(CConfigMgr* pReader, IManager* pMgr, int bRemap);

// What a record changes: the entries of the fixed disks that differ between
// the layout before it and after it (file disk numbers).
std::vector<HandoffRunChange> HandoffLayoutChanges(IDiskMgr* pBefore, IDiskMgr* pAfter, const CConfigMgr& reader);
// Whether a begun record's changes are all on the disks now: every entry it
// makes is there and every one it removes is gone. False for a record that
// changes no entry (it is run again).
bool HandoffChangesHold(const std::vector<HandoffRunChange>& changes, IDiskMgr* pNow, const CConfigMgr& reader);

// ---- the boot-execute entry ("kvzx" in Session Manager's BootExecute) ----

// 1 when the entry is present.
int IsExistRegistry(void* pUnused);
// Adds (first in the list) or removes the entry; see bootexec.cpp.
int UpdateRegistry(void* pUnused, int bAdd);
// The list after an add or a remove, and whether it must be written.
std::vector<std::wstring> BootExecuteEdit(const std::vector<std::wstring>& vecList, bool bAdd, bool* pWrite);

// Where the boot-execute list lives: the live registry, or what a test installs.
class IBootExecuteStore {
public:
    virtual ~IBootExecuteStore() = default;
    // Win32 error code; ERROR_FILE_NOT_FOUND when the value is missing. The
    // type is the value's registry type.
    virtual long Read(std::vector<std::wstring>* pList, uint32_t* pType) = 0;
    virtual long Write(const std::vector<std::wstring>& vecList, uint32_t nType) = 0;
};
IBootExecuteStore* GetBootExecuteStore();
// Installs a replacement; null restores the real store. Returns the previous one.
IBootExecuteStore* SetBootExecuteStore(IBootExecuteStore* pStore);
