// A Windows on image disks for the boot tests: its NTFS volume made by
// mkntfs (its folders made by our NTFS files, its files put in by ntfscp),
// its SYSTEM hive and stores made by hivexregedit from our own values, the
// store template filled by our own store editor, stand-in boot files of ours.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "baselib/bcdvalue.h"
#include "boot/bcdedit.h"
#include "exectest.h"
#include "hiveexport.h"
#include "ntfs/ntfsfiles.h"
#include "ntfs/ntfsstd.h"
#include "runningwindows.h"
#include "sectortest.h"
#include "toolrun.h"

namespace winfixture {

using namespace sectortest;
using namespace NQBASE_STATIC;

constexpr int64_t kSysStart = 2048;
constexpr int64_t kSysSectors = 141312;  // room for FAT32 when it becomes an EFI system partition
constexpr int64_t kWinSectors = 65536;
inline const char* const kSystemRoot = "HKEY_LOCAL_MACHINE\\SYSTEM";
inline const char* const kStoreRoot = "HKEY_LOCAL_MACHINE\\BCD00000000";
inline const char* const kBootMgr = "{9dea862c-5cdd-4e70-acc1-f32b344d4795}";
inline const char* const kLoader = "{33333333-0000-4000-8000-000000000001}";
inline const char* const kResume = "{33333333-0000-4000-8000-000000000002}";
inline const char kEfiBootMgrBytes[] = "our stand-in boot manager";
inline const char kBiosBootMgrBytes[] = "our stand-in BIOS boot manager";

// A text as a UTF-16 value with its terminating zero.
inline std::vector<uint8_t> Utf16z(const char* psz)
{
    std::vector<uint8_t> out;
    for (; *psz; ++psz)
        out.insert(out.end(), {static_cast<uint8_t>(*psz), 0});
    out.insert(out.end(), {0, 0});
    return out;
}

// A multi-string value of the entries.
inline std::vector<uint8_t> BootExecuteOf(std::initializer_list<const char*> entries)
{
    std::vector<uint8_t> v;
    for (const char* psz : entries) {
        const std::vector<uint8_t> t = Utf16z(psz);
        v.insert(v.end(), t.begin(), t.end());
    }
    v.insert(v.end(), {0, 0});
    return v;
}

inline BcdPartitionId MbrId(uint32_t nSignature, int64_t nStart)
{
    BcdPartitionId id;
    id.isMbr = true;
    id.nSignature = nSignature;
    id.nByteOffset = static_cast<uint64_t>(nStart) * 512;
    return id;
}

// What a store holds besides the boot manager and the default loader.
enum class StoreShape {
    Plain,  // nothing more
    Full,   // the resume object, the display order and the loader's description
};

// What a Windows volume holds besides its folders.
struct WindowsFiles {
    bool bStore = false;        // "\Boot\BCD" on the Windows volume itself
    bool bBadStore = false;     // ... which is not a store
    bool bTemplate = false;     // "\Windows\DIZAVAZA", made from a UEFI store
    bool bBios = false;         // ... made from a BIOS store, and "Windows\Boot\PCAT\bootmgr" beside it
    std::vector<uint8_t> driveC;  // the C: value; empty: the MBR value of the volume's place
    bool bNoSessionManager = false;  // the current control set has no boot-execute list to clean
    bool bRecoveryHook = false;  // "QbBootConfig.dat" in the root, the recovery product's boot menu on
    bool bTagFile = false;       // "KVTAG.BIN" in the root (hidden, 1024 bytes), the tag of the source's install
    bool bSystemFiles = false;   // the System32 files by which a Windows folder is known (stand-ins)
    StoreShape store = StoreShape::Full;  // of the store and of the template
    bool bNoBootFolder = false;           // no "\Boot" folder
    bool bNoOtherDriver = false;          // the hive's services: storahci only, no other controller's driver
    bool bHiveFirst = false;              // the hive put in before the System32 stand-ins
};

inline std::string Tool(const std::string& strCommand)
{
    zxtest::ToolResult r = zxtest::RunTool(strCommand);
    EXPECT_EQ(r.nExit, 0) << strCommand << "\n" << r.strOut;
    return r.strOut;
}

class WindowsImages : public ExecFixture {
protected:
    std::string Tool(const std::string& strCommand) { return winfixture::Tool(strCommand); }
    std::string Q(int32_t nDisk) { return zxtest::ShellQuote(PathOf(nDisk).string()); }
    std::string File(const char* pszName) { return (m_dir.Path() / pszName).string(); }

    // The running Windows' MBR disk (signature 0x5eed0042): an active FAT16
    // system partition at kSysStart and the Windows partition right behind it.
    void MakeMbrSystemApart(int32_t nDisk)
    {
        Tool("printf 'label: dos\\nlabel-id: 0x5eed0042\\nstart=" + std::to_string(kSysStart) + ", size=" +
             std::to_string(kSysSectors) + ", type=6, bootable\\nstart=" + std::to_string(kSysStart + kSysSectors) +
             ", size=" + std::to_string(kWinSectors) + ", type=7\\n' | sfdisk -q " + Q(nDisk));
        Tool("mkfs.fat -F 16 --offset " + std::to_string(kSysStart) + " " + Q(nDisk) + " " +
             std::to_string(kSysSectors / 2));
    }

    // A store whose boot manager names (system) and whose default loader (and
    // resume object) name (windows).
    void MakeStore(const std::string& strPath, const BcdPartitionId& system, const BcdPartitionId& windows,
                   bool bUefi, StoreShape shape = StoreShape::Full)
    {
        const bool bFull = shape == StoreShape::Full;
        std::ostringstream s;
        auto key = [&](const std::string& strKey) { s << "[" << kStoreRoot << "\\" << strKey << "]\n\n"; };
        auto element = [&](const char* pszObject, const char* pszElement, uint32_t nType,
                           const std::vector<uint8_t>& data) {
            s << "[" << kStoreRoot << "\\Objects\\" << pszObject << "\\Elements\\" << pszElement
              << "]\n\"Element\"=" << zxtest::RegHex(nType, data) << "\n\n";
        };
        auto object = [&](const char* pszObject, uint32_t nType) {
            const std::string strKey = std::string("Objects\\") + pszObject;
            key(strKey);
            s << "[" << kStoreRoot << "\\" << strKey << "\\Description]\n\"Type\"=dword:" << std::hex << nType
              << std::dec << "\n\n";
            key(strKey + "\\Elements");
        };
        key("Description");
        key("Objects");
        object(kBootMgr, 0x10100002);
        element(kBootMgr, "11000001", 3, EncodePartitionDevice(system));
        element(kBootMgr, "12000002", 1, Utf16z(bUefi ? "\\EFI\\Microsoft\\Boot\\bootmgfw.efi" : "\\bootmgr"));
        element(kBootMgr, "23000003", 1, Utf16z(kLoader));
        if (bFull) {
            element(kBootMgr, "23000006", 1, Utf16z(kResume));
            element(kBootMgr, "24000001", 7, [] {
                std::vector<uint8_t> v = Utf16z(kLoader);
                v.insert(v.end(), {0, 0});
                return v;
            }());
        }
        std::vector<const char*> objects{kLoader};
        if (bFull)
            objects.push_back(kResume);
        for (const char* pszObject : objects) {
            object(pszObject, pszObject == kLoader ? 0x10200003 : 0x10200004);
            element(pszObject, "11000001", 3, EncodePartitionDevice(windows));
            element(pszObject, "21000001", 3, EncodePartitionDevice(windows));
        }
        if (bFull)
            element(kLoader, "12000004", 1, Utf16z("Windows 10"));
        element(kLoader, "12000002", 1,
                Utf16z(bUefi ? "\\Windows\\system32\\winload.efi" : "\\Windows\\system32\\winload.exe"));
        ASSERT_EQ(zxtest::MakeHiveFromReg(strPath, kStoreRoot, s.str()), 0);
    }

    // The Windows' SYSTEM hive: its C: value, our boot-execute entry beside
    // Windows' own in the current control set, storage drivers as a machine
    // with another controller left them.
    void MakeSystemHive(const std::string& strPath, const std::vector<uint8_t>& driveC, bool bSessionManager,
                        bool bOtherDriver)
    {
        std::ostringstream reg;
        reg << "[" << kSystemRoot << "\\MountedDevices]\n\"\\\\DosDevices\\\\C:\"=" << zxtest::RegHex(3, driveC)
            << "\n\n";
        reg << "[" << kSystemRoot << "\\Select]\n\"Current\"=dword:00000001\n\n";
        reg << "[" << kSystemRoot << "\\ControlSet001]\n\n[" << kSystemRoot << "\\ControlSet001\\Control]\n\n";
        if (bSessionManager)
            reg << "[" << kSystemRoot << "\\ControlSet001\\Control\\Session Manager]\n\"BootExecute\"="
                << zxtest::RegHex(7, BootExecuteOf({"autocheck autochk *", "kvzx"})) << "\n\n";
        reg << "[" << kSystemRoot << "\\ControlSet001\\Services]\n\n[" << kSystemRoot
            << "\\ControlSet001\\Services\\storahci]\n\"Start\"=dword:00000003\n\n";
        if (bOtherDriver)
            reg << "[" << kSystemRoot << "\\ControlSet001\\Services\\iaStorV]\n\n[" << kSystemRoot
                << "\\ControlSet001\\Services\\iaStorV\\StartOverride]\n\"0\"=dword:00000003\n\n";
        ASSERT_EQ(zxtest::MakeHiveFromReg(strPath, kSystemRoot, reg.str()), 0);
    }

    // An NTFS volume of nSectors at nStart of the disk holding a Windows
    // that names (nSignature, nStart) as C: unless its files say otherwise.
    void MakeWindowsVolume(int32_t nDisk, int64_t nStart, uint32_t nSignature, const WindowsFiles& files,
                           int64_t nSectors = kWinSectors)
    {
        const std::string strVol = File("win.vol");
        const std::string strQ = zxtest::ShellQuote(strVol);
        std::filesystem::remove(strVol);
        Tool("truncate -s " + std::to_string(nSectors * 512) + " " + strQ + " && mkntfs -q -F -Q -s 512 -c 4096 " +
             "-H 255 -S 63 -p " + std::to_string(nStart) + " -L WIN " + strQ);
        {
            zxtest::ImageDiskList volume(zxtest::DiskEntry(strVol));
            std::unique_ptr<CNtfsVolFiles> pVol = AttachNtfsVolFiles(0, 0, nSectors);
            ASSERT_NE(pVol, nullptr);
            for (const wchar_t* pszFolder : {L"\\Windows", L"\\Windows\\System32", L"\\Windows\\System32\\config",
                                             L"\\Windows\\Boot", L"\\Windows\\Boot\\EFI", L"\\Windows\\Boot\\PCAT"})
                ASSERT_TRUE(pVol->CreateFolder(pszFolder));
            if (!files.bNoBootFolder) {
                ASSERT_TRUE(pVol->CreateFolder(L"\\Boot"));
            }
            if (files.bTagFile) {
                const std::vector<uint8_t> tag(1024, 0x5a);
                PlatVolFile h = pVol->OpenWrite(L"\\KVTAG.BIN");
                ASSERT_NE(h, nullptr);
                DWORD nDone = 0;
                EXPECT_TRUE(pVol->WriteAt(h, 0, tag.data(), 1024, &nDone));
                EXPECT_EQ(nDone, 1024u);
                pVol->Close(h);
                ASSERT_TRUE(pVol->SetAttributes(L"\\KVTAG.BIN", PLAT_ATTR_HIDDEN | PLAT_ATTR_ARCHIVE));
            }
            ASSERT_TRUE(pVol->Detach());
        }
        auto put = [&](const std::string& strFrom, const char* pszTo) {
            Tool("ntfscp -q " + strQ + " " + zxtest::ShellQuote(strFrom) + " " + pszTo);
        };
        auto putHive = [&] {
            MakeSystemHive(File("SYSTEM"),
                           files.driveC.empty() ? MakeMbrMountValue(nSignature, static_cast<uint64_t>(nStart) * 512)
                                                : files.driveC,
                           !files.bNoSessionManager, !files.bNoOtherDriver);
            put(File("SYSTEM"), "/Windows/System32/config/SYSTEM");
        };
        if (files.bHiveFirst)
            putHive();
        if (files.bSystemFiles) {
            { std::ofstream(File("standin.dll"), std::ios::binary | std::ios::trunc) << "our stand-in system file"; }
            for (const char* pszName : {"ntdll.dll", "kernel32.dll", "user32.dll", "gdi32.dll", "ntoskrnl.exe"})
                put(File("standin.dll"), (std::string("/Windows/System32/") + pszName).c_str());
        }
        if (!files.bHiveFirst)
            putHive();
        { std::ofstream(File("bootmgfw.efi"), std::ios::binary | std::ios::trunc) << kEfiBootMgrBytes; }
        put(File("bootmgfw.efi"), "/Windows/Boot/EFI/bootmgfw.efi");
        if (files.bStore) {
            if (files.bBadStore) {
                std::ofstream(File("BCD"), std::ios::binary | std::ios::trunc) << "not a store";
            } else {
                MakeStore(File("BCD"), MbrId(nSignature, nStart), MbrId(nSignature, nStart), false, files.store);
            }
            put(File("BCD"), "/Boot/BCD");
        }
        if (files.bTemplate) {
            // The copy wizard's template: a UEFI store with the placeholders in
            // its device elements, made by our own store editor.
            const BcdPartitionId any = MbrId(nSignature, nStart);
            MakeStore(File("DIZAVAZA"), any, any, !files.bBios, files.store);
            BcdFixParam param{};
            for (BcdFixEntry& entry : param.entries)
                entry.nStyle = files.bBios ? BCD_FIX_STYLE_MBR : BCD_FIX_STYLE_GPT;
            CBcdEdit edit;
            edit.SetParam(param, 0, nullptr);
            ASSERT_EQ(edit.ParaseAndFixBCD(std::filesystem::path(File("DIZAVAZA")).wstring(), true, true),
                      BCD_EDIT_DONE);
            put(File("DIZAVAZA"), "/Windows/DIZAVAZA");
        }
        if (files.bRecoveryHook) {
            std::vector<char> config(32, 0);
            config[3] = 1;
            std::ofstream(File("QbBootConfig.dat"), std::ios::binary | std::ios::trunc).write(config.data(), 32);
            put(File("QbBootConfig.dat"), "/QbBootConfig.dat");
        }
        if (files.bBios) {
            { std::ofstream(File("bootmgr"), std::ios::binary | std::ios::trunc) << kBiosBootMgrBytes; }
            put(File("bootmgr"), "/Windows/Boot/PCAT/bootmgr");
        }
        ASSERT_TRUE(zxtest::CopyBytes(strVol, 0, PathOf(nDisk).string(), static_cast<uint64_t>(nStart) * 512,
                                      static_cast<uint64_t>(nSectors) * 512, zxtest::CopyTo::Over));
        std::filesystem::remove(strVol);
    }

    // The copied Windows volume cut out of the disk, its check mark (set by
    // the copy for Windows' own check) taken off, judged by ntfsresize -i -f
    // and ntfsfix -n.
    std::string CutNtfs(int32_t nDisk, int64_t nStart)
    {
        GetObjectNts()->SetDirtyFlag(static_cast<uint32_t>(nDisk), nStart, 0);
        // The volume's sectors as its boot sector counts them, and the backup behind them.
        const std::vector<uint8_t> boot = ReadSectors(nDisk, nStart, 1);
        uint64_t nSectors = 0;
        std::memcpy(&nSectors, boot.data() + 40, 8);
        ++nSectors;
        const std::string strVol = File("copy.vol");
        std::filesystem::remove(strVol);
        EXPECT_TRUE(zxtest::CopyBytes(PathOf(nDisk).string(), static_cast<uint64_t>(nStart) * 512, strVol, 0,
                                      nSectors * 512, zxtest::CopyTo::Fresh));
        zxtest::ToolResult r = zxtest::JudgeNtfs(strVol);
        EXPECT_EQ(r.nExit, 0) << r.strOut;
        return strVol;
    }
};

}  // namespace winfixture
