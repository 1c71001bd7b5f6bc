// One extra entry in the machine's own boot menu: "KAVRO Stovian", which
// starts our loader from the root of a drive; the loader reads the menu file
// kvcf.lst beside it and boots the disk image that the menu names.
//
// Windows 6 and later keep the entry in the BCD store, edited by the system's
// bcdedit, run as a program with an argument vector (never through a shell)
// and waited for. Windows 5 and before keep it as a line of boot.ini, which
// is rewritten as a whole through a new file and an atomic rename that keeps
// its attributes. Every identifier taken from bcdedit's output must be a
// braced GUID before it goes back on a command line, and an entry that could
// not be completed is deleted again.
//
// All operations return 1 for success and 0 for failure; the reason is logged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* BOOTSET_DESCRIPTION = "KAVRO Stovian";
constexpr const char* BOOTSET_MBR_LOADER = "kvldr.mbr";
// Bit 0 of AddOurBootOption's flags: boot.ini starts kvdbr instead of kvldr.
constexpr uint32_t BOOTSET_FLAG_DBR = 0x1;
// The largest boot.ini or bcdedit output that is taken in.
constexpr size_t BOOTSET_MAX_TEXT = 1024 * 1024;
constexpr size_t BOOTSET_MAX_OUTPUT = 512 * 1024;

// Where the operations find their tools and files. Empty fields mean the
// running system's own: bcdedit of the system folder, drive roots "C:\",
// the store the system has loaded.
struct BootSetPlaces {
    std::wstring strBcdedit;     // absolute path of the bcdedit program
    std::wstring strDriveRoots;  // a folder holding one folder per drive letter ("C", "D", ...)
    std::wstring strStore;       // a store file searched instead of the loaded store
};

class IBootSet {
public:
    virtual ~IBootSet() = default;
    virtual int AddOurBootOption(const std::wstring& strImage, int nVersion, wchar_t cLetter,
                                 const std::wstring& strBootIni, uint32_t nFlags) = 0;
    virtual int SetLocalSystemDefault(int nVersion, const std::wstring& strBootFile, const std::wstring& strBackup) = 0;
    virtual int SetMyISODefault(int nVersion, const std::wstring& strBootFile) = 0;
    virtual int FindOurBootIniEntry(int nVersion, const std::wstring& strBootIni) = 0;
    virtual int BackupCurrentBootFile(int nVersion, const std::wstring& strBootFile, const std::wstring& strBackup) = 0;
    virtual int RemoveOurBootOption(int nVersion, const std::wstring& strBootIni) = 0;
    virtual int SetOurDefaultOnce(int nVersion) = 0;
    virtual int RemoveOurBootOptionInWinPE(int nVersion, const std::wstring& strPath) = 0;
};

class CBootSet : public IBootSet {
public:
    CBootSet() = default;
    explicit CBootSet(BootSetPlaces places) : m_places(std::move(places)) {}

    int AddOurBootOption(const std::wstring& strImage, int nVersion, wchar_t cLetter, const std::wstring& strBootIni,
                         uint32_t nFlags) override;
    int SetLocalSystemDefault(int nVersion, const std::wstring& strBootFile, const std::wstring& strBackup) override;
    int SetMyISODefault(int nVersion, const std::wstring& strBootFile) override;
    int FindOurBootIniEntry(int nVersion, const std::wstring& strBootIni) override;
    int BackupCurrentBootFile(int nVersion, const std::wstring& strBootFile, const std::wstring& strBackup) override;
    int RemoveOurBootOption(int nVersion, const std::wstring& strBootIni) override;
    int SetOurDefaultOnce(int nVersion) override;
    int RemoveOurBootOptionInWinPE(int nVersion, const std::wstring& strPath) override;

    // Our entry's identifier (braces included) when the store holds an
    // object with "kvldr.mbr" in any element value.
    bool FindOurBootOptionInStore(std::wstring* pId);
    // The menu file for the drive, written fresh and hidden.
    int WriteMenuFile(wchar_t cLetter, const std::string& strImage);
    std::wstring MenuFilePath(wchar_t cLetter) const;

private:
    std::wstring BcdeditPath() const;
    // Runs bcdedit to its end; false when it could not be started. The
    // output is cut at BOOTSET_MAX_OUTPUT bytes.
    bool RunBcdedit(const std::vector<std::wstring>& vecArgs, std::string* pOut, uint32_t* pExit);

    BootSetPlaces m_places;
};

// The process-wide object, for the running system.
IBootSet* GetBootSet();

// The menu file's bytes for an image path, as the loader reads them.
std::string BootMenuBytes(const std::string& strImage);
// The menu file at that path, written fresh and hidden; 0 when it cannot be written.
int WriteBootMenuFile(const std::wstring& strPath, const std::string& strImage);
// The identifier of bcdedit's output: the first "{" at or after nFrom
// through the next "}", when that is a braced GUID; empty otherwise.
std::string BracedIdAfter(const std::string& strOut, size_t nFrom);
// In a verbose listing, the identifier of the entry whose values hold
// "kvldr.mbr": the last "{" before its first occurrence, through the next "}".
std::string OurIdInListing(const std::string& strOut);
// In a verbose listing, the identifier after the first "default".
std::string DefaultIdInListing(const std::string& strOut);
