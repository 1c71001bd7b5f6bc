// The files of a Windows on image disks for the cut sweeps, made by our own
// hive generator and hivexregedit (as the boot tests make theirs):
//   SYSTEM     Select, the current control set's boot-execute list (Windows'
//              own entry alone) and the C: value of MountedDevices naming
//              the Windows partition
//   BCD        a store whose boot manager names the system partition and
//              whose default loader and resume object name the Windows one
//   ntdll.dll  a stand-in that says version 10
// Usage: zx-winfiles OUTDIR mbr SIGNATURE(hex) SYSSTART WINSTART
//        zx-winfiles OUTDIR gpt DISKGUID SYSGUID WINGUID   (GUIDs in braces)
//        zx-winfiles --folders NTFSVOLUME FOLDER...         (made by our NTFS
//                    files, as ntfs-3g's tools make none; '/' between parts)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "baselib/bcdvalue.h"
#include "diskimage.h"
#include "ntfs/ntfsfiles.h"
#include "boot/reg.h"
#include "hiveexport.h"
#include "ondisk/guidtext.h"
#include "pefile.h"
#include "platform/textconv.h"

namespace {

const char* const kSystemRoot = "HKEY_LOCAL_MACHINE\\SYSTEM";
const char* const kStoreRoot = "HKEY_LOCAL_MACHINE\\BCD00000000";
const char* const kBootMgr = "{9dea862c-5cdd-4e70-acc1-f32b344d4795}";
const char* const kLoader = "{33333333-0000-4000-8000-000000000001}";
const char* const kResume = "{33333333-0000-4000-8000-000000000002}";

std::vector<uint8_t> Utf16z(const std::string& str)
{
    std::vector<uint8_t> out;
    for (char ch : str)
        out.insert(out.end(), {static_cast<uint8_t>(ch), 0});
    out.insert(out.end(), {0, 0});
    return out;
}

std::string Store(const NQBASE_STATIC::BcdPartitionId& system, const NQBASE_STATIC::BcdPartitionId& windows, bool bUefi)
{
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
        s << "[" << kStoreRoot << "\\" << strKey << "\\Description]\n\"Type\"=dword:" << std::hex << nType << std::dec
          << "\n\n";
        key(strKey + "\\Elements");
    };
    key("Description");
    key("Objects");
    object(kBootMgr, 0x10100002);
    element(kBootMgr, "11000001", 3, NQBASE_STATIC::EncodePartitionDevice(system));
    element(kBootMgr, "12000002", 1, Utf16z(bUefi ? "\\EFI\\Microsoft\\Boot\\bootmgfw.efi" : "\\bootmgr"));
    element(kBootMgr, "23000003", 1, Utf16z(kLoader));
    element(kBootMgr, "23000006", 1, Utf16z(kResume));
    std::vector<uint8_t> order = Utf16z(kLoader);
    order.insert(order.end(), {0, 0});
    element(kBootMgr, "24000001", 7, order);
    for (const char* pszObject : {kLoader, kResume}) {
        object(pszObject, pszObject == kLoader ? 0x10200003 : 0x10200004);
        element(pszObject, "11000001", 3, NQBASE_STATIC::EncodePartitionDevice(windows));
        element(pszObject, "21000001", 3, NQBASE_STATIC::EncodePartitionDevice(windows));
    }
    element(kLoader, "12000004", 1, Utf16z("Windows 10"));
    element(kLoader, "12000002", 1, Utf16z(bUefi ? "\\Windows\\system32\\winload.efi" : "\\Windows\\system32\\winload.exe"));
    return s.str();
}

std::string SystemHive(const std::vector<uint8_t>& driveC)
{
    std::vector<uint8_t> list = Utf16z("autocheck autochk *");
    list.insert(list.end(), {0, 0});
    std::ostringstream reg;
    reg << "[" << kSystemRoot << "\\MountedDevices]\n\"\\\\DosDevices\\\\C:\"=" << zxtest::RegHex(3, driveC) << "\n\n";
    reg << "[" << kSystemRoot << "\\Select]\n\"Current\"=dword:00000001\n\n";
    reg << "[" << kSystemRoot << "\\ControlSet001]\n\n[" << kSystemRoot << "\\ControlSet001\\Control]\n\n";
    reg << "[" << kSystemRoot << "\\ControlSet001\\Control\\Session Manager]\n\"BootExecute\"="
        << zxtest::RegHex(7, list) << "\n\n";
    return reg.str();
}

bool Guid(const char* psz, uint8_t* pOut)
{
    return GuidFromBracedText(PlatNarrowToWide(psz), pOut);
}

int MakeFolders(int argc, char** argv)
{
    std::error_code ec;
    const int64_t nSectors = static_cast<int64_t>(std::filesystem::file_size(argv[2], ec) / 512);
    zxtest::ImageDiskList volume(zxtest::DiskEntry(argv[2]));
    std::unique_ptr<CNtfsVolFiles> pVol = AttachNtfsVolFiles(0, 0, nSectors);
    if (ec || !pVol) {
        std::fprintf(stderr, "zx-winfiles: %s is no NTFS volume we open\n", argv[2]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        std::wstring strPath = L"\\" + PlatNarrowToWide(argv[i]);
        for (wchar_t& ch : strPath)
            if (ch == L'/')
                ch = L'\\';
        if (!pVol->CreateFolder(strPath)) {
            std::fprintf(stderr, "zx-winfiles: %s cannot be made\n", argv[i]);
            return 1;
        }
    }
    return pVol->Detach() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--folders")
        return MakeFolders(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: zx-winfiles OUTDIR mbr SIG SYSSTART WINSTART | OUTDIR gpt DISK SYS WIN\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const std::string strKind = argv[2];
    NQBASE_STATIC::BcdPartitionId system, windows;
    std::vector<uint8_t> driveC;
    if (strKind == "mbr") {
        const uint32_t nSig = static_cast<uint32_t>(std::stoul(argv[3], nullptr, 16));
        system.isMbr = windows.isMbr = true;
        system.nSignature = windows.nSignature = nSig;
        system.nByteOffset = std::stoull(argv[4]) * 512;
        windows.nByteOffset = std::stoull(argv[5]) * 512;
        driveC = MakeMbrMountValue(nSig, windows.nByteOffset);
    } else if (strKind == "gpt") {
        if (!Guid(argv[3], system.diskGuid) || !Guid(argv[4], system.partGuid) || !Guid(argv[5], windows.partGuid)) {
            std::fprintf(stderr, "zx-winfiles: a GUID is not valid\n");
            return 2;
        }
        std::copy(std::begin(system.diskGuid), std::end(system.diskGuid), std::begin(windows.diskGuid));
        driveC = MakeGptMountValue(windows.partGuid);
    } else {
        std::fprintf(stderr, "zx-winfiles: the table kind is mbr or gpt\n");
        return 2;
    }
    if (zxtest::MakeHiveFromReg(out / "SYSTEM", kSystemRoot, SystemHive(driveC)) != 0 ||
        zxtest::MakeHiveFromReg(out / "BCD", kStoreRoot, Store(system, windows, strKind == "gpt")) != 0) {
        std::fprintf(stderr, "zx-winfiles: hivexregedit failed\n");
        return 1;
    }
    const std::vector<uint8_t> pe = zxtest::MakePe(false, 10, 0);
    std::ofstream(out / "ntdll.dll", std::ios::binary).write(reinterpret_cast<const char*>(pe.data()),
                                                            static_cast<std::streamsize>(pe.size()));
    return 0;
}
