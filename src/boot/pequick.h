// The one-time WinPE boot: the next start of the machine boots, once, the
// WinPE image that comes with the program, from a RAM disk. boot.sdi and
// boot.wim are taken out of "kvpe.iso" beside the program by the archiver
// beside it (7z.exe) into the hidden folder "Kavro" at the root of the
// Windows drive, as "KavroBoot.sdi" and "KavroBoot.wim"; the store gets a
// ramdisk options object and an OS loader "Kavro PE" (bcdhive.h), and the
// loader becomes the boot manager's one-time boot sequence.
//
// The archiver runs as a program with an argument vector, from the program's
// own folder, and its exit code counts: a failed or timed-out run fails the
// extraction and its partial files are deleted. An operation that fails
// after it changed something takes its change back: extracted files are
// deleted, a store object made by a failed addition is deleted again and the
// store is never committed half-changed.
//
// Results are 1 (done) and 0 (failed). Each failure is written with its own
// number to the log file "PeRestart.log" (debugctl.h):
//   AddBootOption      27, 33, 42, 48 extraction and files; 56 loader present (1);
//                      63 Windows folder; 75 Windows drive's device; 82 volume;
//                      89 disk number; 97 start sector; 117 partition not found on its disk;
//                      133 options object; 140 loader object; 145 store not saved
//   AddToBootSequence  165 files missing; 173 loaded store without the loader;
//                      179 no store; 186 boot sequence; 190 store not saved
//   RemoveBootOption   198 no loader; 204 objects not deleted; 208 store not saved
//   IsBootOptionExist  219 no store; 230 no Objects key; 237 objects not listed; 273 no loader
//   ExtractBootFiles   287 program folder; 300 image missing; 307 Windows folder;
//                      311 work folder; 337 archiver missing; 352/372 archiver failed
//                      (boot.sdi/boot.wim); 356/376 file not moved into place
//   BootFilesExist     418 Windows folder; 432 KavroBoot.sdi; 440 KavroBoot.wim
//   DeleteBootFiles    452 Windows folder
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "baselib/debugctl.h"
#include "platform/hive.h"

extern const wchar_t* const PE_IMAGE_FILE;      // "kvpe.iso"
extern const wchar_t* const PE_ARCHIVER_FILE;   // "7z.exe"
extern const wchar_t* const PE_WORK_FOLDER;     // "Kavro"
extern const wchar_t* const PE_SDI_FILE;        // "KavroBoot.sdi"
extern const wchar_t* const PE_WIM_FILE;        // "KavroBoot.wim"
extern const wchar_t* const PE_SDI_STORE_PATH;  // "\Kavro\KavroBoot.sdi"
extern const wchar_t* const PE_WIM_STORE_PATH;  // "\Kavro\KavroBoot.wim"
extern const wchar_t* const PE_DESCRIPTION;     // "Kavro PE"

// Where the machine's parts are; empty or negative fields mean the running
// system's own (Windows only), tests name their own.
struct PeBootPlaces {
    std::wstring strProgramFolder;  // kvpe.iso and the archiver
    std::wstring strWindowsFolder;  // the Windows folder
    std::wstring strDriveRoot;      // the Windows drive's root; empty: the Windows folder's first three characters
    std::wstring strLogPath;        // empty: Log\PeRestart.log beside the program
    // Opens the store for writing; empty: the store the system has loaded, or
    // its system partition's store file.
    std::function<LONG(std::unique_ptr<IPlatHive>*)> openStore;
    // The Windows partition by disk number and first sector; -1: found
    // through the Windows drive's volume.
    int32_t nWindowsDisk = -1;
    uint64_t nWindowsStart = 0;
    uint32_t nArchiverTimeoutMs = 180000;
};

class IBootQuickCfg {
public:
    virtual ~IBootQuickCfg() = default;
    virtual int AddBootOption() = 0;
    // The argument is not used.
    virtual int SetBootOnce(int nUnused) = 0;
    virtual int AddToBootSequence() = 0;
    virtual int RemoveBootOption() = 0;
    virtual int IsBootOptionExist() = 0;
};

class GptBootQuickCfg : public IBootQuickCfg {
public:
    explicit GptBootQuickCfg(PeBootPlaces places = PeBootPlaces());

    int AddBootOption() override;
    int SetBootOnce(int nUnused) override;
    int AddToBootSequence() override;
    int RemoveBootOption() override;
    int IsBootOptionExist() override;

    bool ExtractBootFiles();
    bool DeleteBootFiles();
    bool BootFilesExist();
    // The loader found by the last IsBootOptionExist.
    const std::wstring& LoaderId() const { return m_strLoaderId; }

private:
    int Fail(int nSite);
    bool ProgramFolder(std::wstring* pFolder);
    bool WindowsFolder(std::wstring* pFolder);
    bool WorkFolder(std::wstring* pFolder);
    LONG OpenStore(std::unique_ptr<IPlatHive>* pStore);
    bool ExtractOne(const std::wstring& strArchiver, const std::wstring& strImage, const std::wstring& strWork,
                    const wchar_t* pszInner, const std::wstring& strTarget, int nRunSite, int nMoveSite);
    // IsBootOptionExist on an open store.
    int FindLoader(IPlatHive* pStore);
    bool WindowsPartitionPlace(int32_t* pDisk, uint64_t* pStart);

    PeBootPlaces m_places;
    NQBASE_STATIC::DebugControl m_log;
    std::wstring m_strLoaderId;
};

std::unique_ptr<IBootQuickCfg> CreateGptBootQuickCfg();
