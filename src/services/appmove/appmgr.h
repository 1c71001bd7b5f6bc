// The catalogue of installed applications the app mover offers: the uninstall
// entries of the machine and of the current user, in both registry views,
// each turned into an `AppRecord` when it names an application with an
// install folder on a lettered drive that may be moved.
//
// The registry comes through the app-registry seam (platform/appreg.h) and
// the files through the volume-file seam, so the whole road runs on the Linux
// build with in-memory stand-ins. The parsing steps are free functions of
// their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/appreg.h"

struct AppRecord {
    AppRecord() = default;
    ~AppRecord();  // destroys the icon
    AppRecord(const AppRecord&) = delete;
    AppRecord& operator=(const AppRecord&) = delete;

    uint32_t dwId = 0;
    uint64_t ullSize = 0;  // KiB
    int32_t nIconIndex = 0;
    std::wstring strName;
    std::wstring strVersion;
    std::wstring strIconPath;
    std::wstring strPublisher;
    std::wstring strInstallFolder;
    std::wstring strUninstall;
    void* hIcon = nullptr;  // HICON, filled by the scan thread
};

class IApplicationList {
public:
    virtual void Add(AppRecord* pRecord) = 0;
    virtual AppRecord* GetFirst() = 0;
    virtual AppRecord* GetNext() = 0;
    virtual AppRecord* FindByName(const std::wstring& strName) = 0;
    virtual AppRecord* GetAt(size_t nIndex) = 0;
    virtual void RemoveByName(const std::wstring& strName) = 0;
    virtual void RemoveAt(size_t nIndex) = 0;
    virtual void Clear() = 0;
    virtual void Release() = 0;
    virtual ~IApplicationList() = default;
};

class CApplicationList : public IApplicationList {
public:
    CApplicationList() = default;
    ~CApplicationList() override { Clear(); }
    CApplicationList(const CApplicationList&) = delete;
    CApplicationList& operator=(const CApplicationList&) = delete;

    void Add(AppRecord* pRecord) override;
    AppRecord* GetFirst() override;
    AppRecord* GetNext() override;
    AppRecord* FindByName(const std::wstring& strName) override;
    AppRecord* GetAt(size_t nIndex) override;
    void RemoveByName(const std::wstring& strName) override;
    void RemoveAt(size_t nIndex) override;
    void Clear() override;
    void Release() override { delete this; }
    size_t Count() const { return m_vecRecords.size(); }

private:
    std::vector<AppRecord*> m_vecRecords;
    size_t m_nCursor = 0;
    uint32_t m_dwNextId = 0;
};

class IApplicationsManager {
public:
    virtual DWORD EnumApplications() = 0;
    virtual IApplicationList* GetApplicationList() = 0;
    virtual void FreeApplicationList() = 0;
    virtual void Release() = 0;
    virtual void PrintApplications() = 0;
    // Asks a running enumeration to stop after the entry it is reading.
    virtual void StopEnum() = 0;
    virtual ~IApplicationsManager() = default;
};

class CAppLicationsManager : public IApplicationsManager {
public:
    // Takes ownership of the list.
    explicit CAppLicationsManager(CApplicationList* pList) : m_pList(pList) {}
    ~CAppLicationsManager() override { FreeApplicationList(); }
    CAppLicationsManager(const CAppLicationsManager&) = delete;
    CAppLicationsManager& operator=(const CAppLicationsManager&) = delete;

    // 0, or the error of the first source that could not be opened; a source
    // that does not exist is passed over.
    DWORD EnumApplications() override;
    IApplicationList* GetApplicationList() override { return m_pList; }
    void FreeApplicationList() override;
    void Release() override { delete this; }
    void PrintApplications() override;
    void StopEnum() override { m_bStop.store(true); }

    DWORD EnumRegApplication(PlatRegRoot root, const std::wstring& strKey, bool b64BitView);
    // One entry; true when it gave a record.
    bool ReadRegApplication(PlatRegRoot root, const std::wstring& strEntry, bool b64BitView);

private:
    // A drive path, no folder of the system, not listed yet.
    bool Listable(const std::wstring& strFolder);
    bool AddApplication(AppRecord* pRecord);

    CApplicationList* m_pList;
    std::atomic<bool> m_bStop{false};
    std::vector<std::wstring> m_vecKnown;  // the system's folders, read once per enumeration
};

// The longest string value the catalogue reads, in UTF-16 units.
inline constexpr DWORD kAppValueUnits = 520;

// A REG_SZ or REG_EXPAND_SZ value of at most 520 units with its terminator;
// anything else (another type, an odd length, no terminator) counts as absent.
bool ReadAppText(DWORD dwType, const std::vector<uint8_t>& data, std::wstring* pText);
// "path,index" with or without quotes: the path, and the index into *pIndex
// (left alone when the value gives none).
std::wstring ParseDisplayIcon(const std::wstring& strValue, int32_t* pIndex);
// An uninstall command line split as Windows splits it.
std::vector<std::wstring> SplitCommandLine(const std::wstring& strCommandLine);
// The folder (with its closing backslash) an uninstall string points into;
// empty when it names none (the Windows installer's forms among them).
std::wstring InstallFolderFromUninstall(const std::wstring& strUninstall);
// Quotes dropped; empty when nothing is there; a file's folder; a folder
// without its closing backslash.
std::wstring NormalizeInstallFolder(const std::wstring& strPath);
// The bytes of every file below the folder. Links are counted as themselves
// and never followed, so a junction cannot loop the walk or count another
// tree. Folders that cannot be listed count as empty. *pbHoldsSystem tells
// whether a folder below carries the system attribute.
uint64_t CountSize(const std::wstring& strFolder, bool* pbHoldsSystem = nullptr);
// The size in KiB an entry without "EstimatedSize" gets from its bytes.
uint64_t CountedKiB(uint64_t nBytes);

// True when path equals folder or lies below it (case ignored, '\' or '/').
bool PathWithin(const std::wstring& strPath, const std::wstring& strFolder);
// A folder no move may take: a drive root, a known system folder on any
// drive letter or a folder holding one, anything inside a Windows folder, a
// folder marked as the system's own.
bool IsProtectedFolder(const std::wstring& strFolder, const std::vector<std::wstring>& vecKnown);
