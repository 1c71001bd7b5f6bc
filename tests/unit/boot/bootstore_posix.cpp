/*
 * Builds real disk images and a registry hive with outside tools, so the boot tests work on data
 * those tools wrote. The BootDisks constructor creates sparse images, partitions them with fixed
 * identifiers and then presents them as a numbered disk list. MakeFixtureStore gathers one
 * registry text through RegText and turns it into a hive in a single step. GptId and MbrId tie the
 * two halves together: the store's device elements name partitions by the same constants that the
 * images are partitioned with.
 */
#include "bootstore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "baselib/bcdcontrol.h"
#include "hiveexport.h"
#include "ondisk/utf16le.h"
#include "toolrun.h"

using namespace NQBASE_STATIC;
using zxtest::RegHex;
using zxtest::RunTool;
using zxtest::ShellQuote;

namespace boottest {

// MakeFixtureStore writes this in front of each key and also passes it to MakeHiveFromReg, so the
// two must agree.
const char* const STORE_PREFIX = "HKEY_LOCAL_MACHINE\\BCD00000000";
// Object names keep their braces because they serve as key names. The disk and partition GUIDs
// further down have none.
const char* const BOOTMGR = "{9dea862c-5cdd-4e70-acc1-f32b344d4795}";
const char* const L1 = "{11111111-0000-4000-8000-000000000001}";
const char* const L2 = "{11111111-0000-4000-8000-000000000002}";
const char* const L3 = "{11111111-0000-4000-8000-000000000003}";
const char* const RES = "{11111111-0000-4000-8000-000000000004}";
const char* const RE = "{11111111-0000-4000-8000-000000000005}";
const char* const OPT = "{11111111-0000-4000-8000-000000000006}";
const char* const MEM = "{b2721d73-1db4-4c62-bf78-c548a880142d}";

const char* const GPT_DISK = "D1D2D3D4-0001-4002-8003-000000000001";
const char* const GPT_PART1 = "A1000000-0001-4002-8003-000000000001";
const char* const GPT_PART2 = "A2000000-0001-4002-8003-000000000002";
const char* const GPT4K_DISK = "0F0E0D0C-0B0A-4908-8706-050403020100";
const char* const GPT4K_PART1 = "A1A2A3A4-B1B2-4C1C-8D1D-E1E2E3E4E5E6";

BcdPartitionId GptId(const char* pszDisk, const char* pszPart)
{
    BcdPartitionId id;
    id.isMbr = false;
    std::memcpy(id.diskGuid, zxtest::GuidBytes(pszDisk).data(), 16);
    std::memcpy(id.partGuid, zxtest::GuidBytes(pszPart).data(), 16);
    return id;
}

BcdPartitionId MbrId(uint64_t nStartSector, uint32_t nSectorSize)
{
    BcdPartitionId id;
    id.isMbr = true;
    id.nSignature = MBR_SIGNATURE;
    // The product is 64-bit because nStartSector is. Slot 3 needs that: 9000000 * 512 =
    // 4608000000, which is past 4294967296.
    id.nByteOffset = nStartSector * nSectorSize;
    return id;
}

BootDisks::BootDisks()
{
    const auto gpt = m_dir / "gpt.img";
    const auto mbr = m_dir / "mbr.img";
    const auto gpt4k = m_dir / "gpt4k.img";
    zxtest::MakeSparseFile(gpt, 4ull << 20);
    // The last slot starts at byte 4608000000, so the image must be larger than 4 GiB; 5 GiB
    // leaves room for its 1024 sectors.
    zxtest::MakeSparseFile(mbr, 5ull << 30);
    zxtest::MakeSparseFile(gpt4k, 8ull << 20);
    auto r = RunTool("sgdisk -U " + std::string(GPT_DISK) + " -n 1:2048:+256K -u 1:" + GPT_PART1 + " -n 2:0:+256K -u 2:" +
                     GPT_PART2 + " " + ShellQuote(gpt.string()));
    // A constructor cannot use ASSERT_EQ, which returns a value-less failure, so a failed tool is
    // recorded and the setup goes on.
    EXPECT_EQ(0, r.nExit) << r.strOut;
    std::ostringstream layout;
    // The label-id must stay equal to MBR_SIGNATURE, or the ids from MbrId no longer match this
    // disk.
    layout << "label: dos\nlabel-id: 0x12345678\n";
    for (uint64_t nStart : MBR_SLOT_START)
        layout << "start=" << nStart << ", size=1024, type=7\n";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before sfdisk reads it.
    std::ofstream(m_dir / "mbr.sfdisk") << layout.str();
    r = RunTool("sfdisk " + ShellQuote(mbr.string()) + " < " + ShellQuote((m_dir / "mbr.sfdisk").string()));
    EXPECT_EQ(0, r.nExit) << r.strOut;
    // sfdisk here knows only 512-byte sectors; fdisk is told the sector size.
    r = RunTool("printf 'g\\nn\\n1\\n256\\n511\\nx\\ni\\n" + std::string(GPT4K_DISK) + "\\nu\\n" + GPT4K_PART1 +
                "\\nr\\nw\\n' | fdisk -b 4096 " + ShellQuote(gpt4k.string()));
    EXPECT_EQ(0, r.nExit) << r.strOut;
    // The order gives the disk numbers. missing.img is never created, yet its entry keeps number 2
    // taken so that the 4096-byte disk is number 3.
    m_pList = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(gpt) + L";" + zxtest::DiskEntry(mbr) + L";" +
                                                      zxtest::DiskEntry(m_dir / "missing.img") + L";" +
                                                      zxtest::DiskEntry(gpt4k, "sector=4096"));
}

// {"ab"} gives 61 00 62 00, then 00 00 for the entry and 00 00 for the list. An empty list gives
// just 00 00.
std::vector<uint8_t> MultiSzBytes(const std::vector<std::string>& entries)
{
    std::vector<uint8_t> out;
    for (const auto& entry : entries) {
        for (char c : entry)
            out.insert(out.end(), {static_cast<uint8_t>(c), 0});
        out.insert(out.end(), {0, 0});
    }
    out.insert(out.end(), {0, 0});
    return out;
}

// The result has no STORE_PREFIX; RegText::Element adds it.
std::string KeyOf(const char* pszObject, const char* pszElement)
{
    return std::string("Objects\\") + pszObject + "\\Elements\\" + pszElement;
}

namespace {

std::vector<uint8_t> RegSz(const std::wstring& str)
{
    return EncodeText(str, true);
}

std::vector<uint8_t> RegList(const std::vector<const char*>& objects)
{
    std::vector<std::wstring> texts;
    // Widens character by character through the iterator pair, which is enough for the ASCII
    // object names.
    for (const char* p : objects)
        texts.emplace_back(p, p + std::strlen(p));
    return EncodeMultiString(texts);
}

class RegText {
public:
    void Key(const std::string& strKey) { m_s << "[" << STORE_PREFIX << "\\" << strKey << "]\n\n"; }
    void Object(const char* pszObject, uint32_t nType, const std::string& strMoreDescription = std::string())
    {
        const std::string strObject = std::string("Objects\\") + pszObject;
        Key(strObject);
        // A dword in registry text is read as hexadecimal, hence std::hex. The extra description
        // lines belong to this same key, so they come before the blank line and must bring their
        // own newline.
        m_s << "[" << STORE_PREFIX << "\\" << strObject << "\\Description]\n\"Type\"=dword:" << std::hex << nType
            << std::dec << "\n" << strMoreDescription << "\n";
        Key(strObject + "\\Elements");
    }
    // nType is the registry value type: 1 for a string, 3 for binary, 7 for a string list. The
    // data must already be encoded to suit it.
    void Element(const char* pszObject, const char* pszElement, uint32_t nType, const std::vector<uint8_t>& data)
    {
        m_s << "[" << STORE_PREFIX << "\\" << KeyOf(pszObject, pszElement) << "]\n\"Element\"=" << RegHex(nType, data)
            << "\n\n";
    }
    std::string Text() const { return m_s.str(); }

private:
    std::ostringstream m_s;
};

}  // namespace

void MakeFixtureStore(const std::filesystem::path& path, bool bUefi)
{
    // The partitions the old machine booted: disk 0 entry 1 (UEFI) or disk 1 slot 1 (BIOS).
    const BcdPartitionId system = bUefi ? GptId(GPT_DISK, GPT_PART1) : MbrId(MBR_SLOT_START[0]);
    const BcdPartitionId windows = bUefi ? GptId(GPT_DISK, GPT_PART2) : MbrId(MBR_SLOT_START[1]);
    const std::wstring strExt = bUefi ? L".efi" : L".exe";
    RegText reg;
    reg.Key("Description");
    reg.Key("Objects");
    reg.Object(BOOTMGR, 0x10100002, "\"FirmwareVariable\"=hex(3):01,02,03,04\n");
    reg.Element(BOOTMGR, "11000001", 3, EncodePartitionDevice(system));
    reg.Element(BOOTMGR, "12000002", 1, RegSz(bUefi ? L"\\EFI\\Microsoft\\Boot\\bootmgfw.efi" : L"\\bootmgr"));
    reg.Element(BOOTMGR, "24000001", 7, RegList({L1, L2, L3}));
    reg.Element(BOOTMGR, "24000010", 7, RegList({MEM}));
    // All three loaders share these elements. L3 gets nothing more, which leaves it without the
    // 12000004 text the other two receive.
    for (const char* pszLoader : {L1, L2, L3}) {
        reg.Object(pszLoader, 0x10200003);
        reg.Element(pszLoader, "11000001", 3, EncodePartitionDevice(windows));
        reg.Element(pszLoader, "21000001", 3, EncodePartitionDevice(windows));
        reg.Element(pszLoader, "12000002", 1, RegSz(L"\\windows\\system32\\winload" + strExt));
    }
    reg.Element(L1, "12000004", 1, RegSz(L"Windows 10"));
    // 38 is the length of a braced GUID: 36 characters and two braces.
    reg.Element(L1, "23000003", 1, RegSz(std::wstring(RES, RES + 38)));
    reg.Element(L1, "14000008", 7, RegList({RE}));
    reg.Element(L2, "12000004", 1, RegSz(L"Windows 11"));
    reg.Element(L2, "42000002", 1, RegSz(L"\\system32\\winload" + strExt));
    reg.Object(RES, 0x10200004);
    reg.Element(RES, "11000001", 3, EncodePartitionDevice(windows));
    reg.Element(RES, "21000001", 3, EncodePartitionDevice(windows));
    reg.Element(RES, "12000002", 1, RegSz(L"\\windows\\system32\\winresume" + strExt));
    reg.Object(RE, 0x10200003);
    // GuidBytes is given the GUID without braces, so substr(1, 36) drops them. The device ties the
    // image file on the old Windows partition to the options object OPT, and both device elements
    // of RE use the same bytes.
    const std::vector<uint8_t> ramdisk =
        EncodeRamdiskDevice(zxtest::GuidBytes(std::string(OPT).substr(1, 36)).data(), windows, L"\\Recovery\\Old\\Winre.wim");
    reg.Element(RE, "11000001", 3, ramdisk);
    reg.Element(RE, "21000001", 3, ramdisk);
    reg.Element(RE, "12000002", 1, RegSz(L"\\windows\\system32\\winload" + strExt));
    reg.Element(RE, "12000004", 1, RegSz(L"Windows Recovery Environment"));
    reg.Object(OPT, 0x30000000);
    reg.Element(OPT, "31000003", 3, EncodePartitionDevice(windows));
    reg.Element(OPT, "32000004", 1, RegSz(L"\\Recovery\\Old\\boot.sdi"));
    reg.Object(MEM, 0x10200005);
    // The memory tester lies on the system partition with the boot manager, unlike the loaders.
    reg.Element(MEM, "11000001", 3, EncodePartitionDevice(system));
    reg.Element(MEM, "12000002", 1, RegSz(bUefi ? L"\\EFI\\Microsoft\\Boot\\memtest.efi" : L"\\boot\\memtest.exe"));
    // ASSERT_EQ leaves only this function on failure; the caller carries on unless it checks for a
    // fatal failure itself.
    ASSERT_EQ(0, zxtest::MakeHiveFromReg(path, STORE_PREFIX, reg.Text()));
}

}  // namespace boottest
