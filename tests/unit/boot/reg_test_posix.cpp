// MountedDevices and BootExecute in SYSTEM hives made by hivexregedit, judged
// by hivexregedit --export; the moved-Windows fix-up over image disks made by
// sfdisk and a Windows-shaped folder.
#include "boot/reg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "bootstore.h"
#include "diskimage.h"
#include "failinghive.h"
#include "hiveexport.h"
#include "ondisk/lebytes.h"
#include "testenv.h"
#include "toolrun.h"

namespace {

using zxtest::RunTool;
using zxtest::ShellQuote;

const std::string P = "HKEY_LOCAL_MACHINE\\SYSTEM";
constexpr uint32_t SIG_A = 0x11111111;
constexpr uint32_t SIG_B = 0x22222222;
constexpr uint32_t SIG_N = 0x33333333;

std::vector<uint8_t> G(uint8_t b)
{
    return std::vector<uint8_t>(16, b);
}
std::vector<uint8_t> Mbr(uint32_t nSig, uint64_t nOffset, size_t nTail = 0)
{
    std::vector<uint8_t> v = MakeMbrMountValue(nSig, nOffset);
    v.insert(v.end(), nTail, 0xEE);
    return v;
}
std::vector<uint8_t> Gpt(uint8_t b, size_t nTail = 0)
{
    std::vector<uint8_t> v = MakeGptMountValue(G(b).data());
    v.insert(v.end(), nTail, 0xEE);
    return v;
}
// A value name as an export writes it (backslashes doubled).
std::string Esc(const std::string& str)
{
    std::string out;
    for (char c : str) {
        out += c;
        if (c == '\\')
            out += '\\';
    }
    return out;
}

using Values = std::map<std::string, std::vector<uint8_t>>;

// The fixture MountedDevices: partition 2048 and 4096 of disk A, 2048 of
// disk B, GPT partition 0xD1, a short value, a long MBR value.
Values FixtureMounts()
{
    return {
        {"\\DosDevices\\C:", Mbr(SIG_A, 2048 * 512)},
        {"\\??\\Volume{c}", Mbr(SIG_A, 2048 * 512)},
        {"#{long-c}", Mbr(SIG_A, 2048 * 512, 4)},
        {"\\DosDevices\\D:", Gpt(0xD1)},
        {"\\??\\Volume{d}", Gpt(0xD1, 8)},
        {"\\DosDevices\\E:", Mbr(SIG_A, 4096 * 512)},
        {"\\DosDevices\\F:", std::vector<uint8_t>(8, 0x11)},
        {"\\DosDevices\\G:", Mbr(SIG_B, 2048 * 512)},
    };
}

std::string MountsReg(const Values& values)
{
    std::ostringstream reg;
    reg << "[" << P << "\\MountedDevices]\n";
    for (const auto& [name, bytes] : values)
        reg << "\"" << Esc(name) << "\"=" << zxtest::RegHex(3, bytes) << "\n";
    reg << "\n";
    return reg.str();
}

// The fixture SYSTEM hive: Select names set 2 current; both sets carry a
// BootExecute list with our bare entry.
std::string SystemReg(const Values& mounts)
{
    std::ostringstream reg;
    reg << MountsReg(mounts);
    reg << "[" << P << "\\Select]\n\"Current\"=dword:00000002\n\n";
    for (const char* pszSet : {"ControlSet001", "ControlSet002"}) {
        const std::string S = P + "\\" + pszSet;
        reg << "[" << S << "]\n\n[" << S << "\\Control]\n\n[" << S << "\\Control\\Session Manager]\n";
        reg << "\"BootExecute\"=" << zxtest::RegHex(7, boottest::MultiSzBytes({"autocheck autochk *", "kvzx"})) << "\n\n";
    }
    return reg.str();
}

Values MountsOf(const std::filesystem::path& path)
{
    const zxtest::HiveExport ex = zxtest::ParseHiveExport(zxtest::ExportHive(path, P), P);
    Values out;
    const auto it = ex.find("MountedDevices");
    if (it != ex.end())
        for (const auto& [name, value] : it->second)
            out[name] = value.bytes;
    return out;
}

Values Escaped(const Values& values)
{
    Values out;
    for (const auto& [name, bytes] : values)
        out[Esc(name)] = bytes;
    return out;
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MountedDevices, RewriteFormsOnAHive)
{
    zxtest::TempDir dir;
    zxtest::LogCapture log;
    using Form = std::function<bool(CRegHelper&, IPlatHive*)>;
    const std::wstring K = MOUNTED_DEVICES_KEY;
    const std::vector<uint8_t> gD1 = G(0xD1), gD2 = G(0xD2), gE2 = G(0xE2);
    struct Row {
        const char* pszName;
        uint32_t nBps;
        Form form;
        Values changed;  // every other value stays as it was
    } rows[] = {
        {"position", 512,
         [&](CRegHelper& r, IPlatHive* h) { return r.UpdateDosDevices(h, K, SIG_A, 2048, SIG_N, 10240); },
         {{"\\DosDevices\\C:", Mbr(SIG_N, 10240 * 512)},
          {"\\??\\Volume{c}", Mbr(SIG_N, 10240 * 512)},
          {"#{long-c}", Mbr(SIG_N, 10240 * 512)}}},
        {"position at 4096-byte sectors", 4096,
         [&](CRegHelper& r, IPlatHive* h) { return r.UpdateDosDevices(h, K, SIG_A, 512, SIG_N, 300); },
         {{"\\DosDevices\\E:", Mbr(SIG_N, 300 * 4096)}}},
        {"MBR to MBR keeps a long value's tail", 512,
         [&](CRegHelper& r, IPlatHive* h) { return r.UpdateDosDevicesMbrToMbr(h, K, SIG_A, SIG_N, 2048, 63); },
         {{"\\DosDevices\\C:", Mbr(SIG_N, 63 * 512)},
          {"\\??\\Volume{c}", Mbr(SIG_N, 63 * 512)},
          {"#{long-c}", Mbr(SIG_N, 63 * 512, 4)}}},
        {"MBR to GPT", 512,
         [&](CRegHelper& r, IPlatHive* h) { return r.UpdateDosDevicesMbrToGpt(h, K, SIG_A, 2048, gE2.data()); },
         {{"\\DosDevices\\C:", Gpt(0xE2)}, {"\\??\\Volume{c}", Gpt(0xE2)}, {"#{long-c}", Gpt(0xE2)}}},
        {"GPT to GPT keeps a long value's tail", 512,
         [&](CRegHelper& r, IPlatHive* h) { return r.UpdateDosDevicesGptToGpt(h, K, gD1.data(), gD2.data()); },
         {{"\\DosDevices\\D:", Gpt(0xD2)}, {"\\??\\Volume{d}", Gpt(0xD2, 8)}}},
        {"GPT to MBR", 512,
         [&](CRegHelper& r, IPlatHive* h) { return r.UpdateDosDevicesGptToMbr(h, K, gD1.data(), SIG_B, 6144); },
         {{"\\DosDevices\\D:", Mbr(SIG_B, 6144 * 512)}, {"\\??\\Volume{d}", Mbr(SIG_B, 6144 * 512)}}},
        {"nothing matches", 512,
         [&](CRegHelper& r, IPlatHive* h) { return r.UpdateDosDevicesMbrToGpt(h, K, SIG_N, 2048, gE2.data()); },
         {}},
    };
    for (const Row& row : rows) {
        const auto path = dir / "SYSTEM";
        std::filesystem::remove(path);
        ASSERT_EQ(0, zxtest::MakeHiveFromReg(path, P, MountsReg(FixtureMounts()))) << row.pszName;
        std::unique_ptr<IPlatHive> pHive;
        ASSERT_EQ(ERROR_SUCCESS, PlatOpenHiveFile(path.wstring(), true, &pHive));
        CRegHelper reg;
        reg.m_nBytesPerSector = row.nBps;
        EXPECT_TRUE(row.form(reg, pHive.get())) << row.pszName;
        ASSERT_EQ(ERROR_SUCCESS, pHive->Commit());
        pHive.reset();
        Values want = FixtureMounts();
        for (const auto& [name, bytes] : row.changed)
            want[name] = bytes;
        EXPECT_EQ(Escaped(want), MountsOf(path)) << row.pszName;
    }
}

TEST(MountedDevices, DriveLetters)
{
    zxtest::TempDir dir;
    zxtest::LogCapture log;
    const std::wstring K = MOUNTED_DEVICES_KEY;
    const auto path = dir / "SYSTEM";
    const auto open = [&](const Values& mounts) {
        std::filesystem::remove(path);
        EXPECT_EQ(0, zxtest::MakeHiveFromReg(path, P, MountsReg(mounts)));
        std::unique_ptr<IPlatHive> pHive;
        EXPECT_EQ(ERROR_SUCCESS, PlatOpenHiveFile(path.wstring(), true, &pHive));
        return pHive;
    };
    const auto commit = [&](std::unique_ptr<IPlatHive>& pHive) {
        EXPECT_EQ(ERROR_SUCCESS, pHive->Commit());
        pHive.reset();
        return MountsOf(path);
    };
    CRegHelper reg;
    {
        auto pHive = open(FixtureMounts());
        wchar_t ch = 0;
        EXPECT_TRUE(reg.GetDriveLetter(pHive.get(), K, &ch, SIG_A, 4096));
        EXPECT_EQ(L'E', ch);
        EXPECT_TRUE(reg.GetDriveLetter(pHive.get(), K, &ch, SIG_A, 9999));
        EXPECT_EQ(0, ch);
        wchar_t letters[26];
        EXPECT_TRUE(reg.RegLogicalDriveLetters(pHive.get(), K, letters, 26));
        EXPECT_EQ(L"CDEFG", std::wstring(letters + 2, letters + 7));
        EXPECT_EQ(0, letters[0]);
        EXPECT_EQ(0, letters[7]);
        EXPECT_FALSE(reg.RegLogicalDriveLetters(pHive.get(), K, letters, 25));
        uint32_t nSig = 0;
        uint64_t nStart = 0;
        EXPECT_TRUE(reg.QueryDosDevicesData(pHive.get(), K, L'g', &nSig, &nStart));
        EXPECT_EQ(SIG_B, nSig);
        EXPECT_EQ(2048u, nStart);
        EXPECT_TRUE(reg.IsExistSubKey(pHive.get(), K, L"\\DosDevices\\C:"));
        EXPECT_FALSE(reg.IsExistSubKey(pHive.get(), K, L"\\DosDevices\\Q:"));
        EXPECT_FALSE(reg.IsExistSubKey(pHive.get(), L"NoSuchKey", L"\\DosDevices\\C:"));
        // The letter it has already: nothing written.
        EXPECT_TRUE(reg.SetDriveLetter2(pHive.get(), K, SIG_A, 4096, L'E'));
        EXPECT_EQ(Escaped(FixtureMounts()), commit(pHive));
    }
    {
        // A free letter: E's partition moves to K and E is given up.
        auto pHive = open(FixtureMounts());
        EXPECT_TRUE(reg.SetDriveLetter2(pHive.get(), K, SIG_A, 4096, L'k'));
        Values want = FixtureMounts();
        want.erase("\\DosDevices\\E:");
        want["\\DosDevices\\K:"] = Mbr(SIG_A, 4096 * 512);
        EXPECT_EQ(Escaped(want), commit(pHive));
    }
    {
        // D is held by a GPT partition: it moves, bytes as they are, to H
        // (the first free letter from C), and E's partition takes D.
        auto pHive = open(FixtureMounts());
        EXPECT_TRUE(reg.SetDriveLetter2(pHive.get(), K, SIG_A, 4096, L'D'));
        Values want = FixtureMounts();
        want.erase("\\DosDevices\\E:");
        want["\\DosDevices\\H:"] = Gpt(0xD1);
        want["\\DosDevices\\D:"] = Mbr(SIG_A, 4096 * 512);
        EXPECT_EQ(Escaped(want), commit(pHive));
    }
    {
        // The partition holds two letters: taking the second moves nothing
        // else and gives up the first.
        Values two = FixtureMounts();
        two["\\DosDevices\\M:"] = Mbr(SIG_A, 4096 * 512);
        auto pHive = open(two);
        EXPECT_TRUE(reg.SetDriveLetter2(pHive.get(), K, SIG_A, 4096, L'M'));
        two.erase("\\DosDevices\\E:");
        EXPECT_EQ(Escaped(two), commit(pHive));
    }
    {
        // Every letter from C to Z is held: the holder cannot move, so the
        // wanted letter is not taken from it.
        Values full;
        for (char c = 'C'; c <= 'Z'; ++c)
            full[std::string("\\DosDevices\\") + c + ":"] = Mbr(SIG_B, (c - 'A') * 512ull);
        full["\\??\\Volume{x}"] = Mbr(SIG_A, 2048 * 512);
        auto pHive = open(full);
        EXPECT_FALSE(reg.SetDriveLetter2(pHive.get(), K, SIG_A, 2048, L'D'));
        EXPECT_EQ(Escaped(full), commit(pHive));
    }
    {
        // By disk number: the signature and the sector size are the disk's
        // own (an image of 4096-byte sectors with signature A).
        const auto disk = dir / "disk.img";
        zxtest::MakeImage(disk, 4096, 4096);
        zxtest::WriteSector(disk, 4096, 0, zxtest::MakeMbrSector(4096, {{0, 0x07, 1024, 2048}}, true, SIG_A));
        zxtest::ImageDiskList list(zxtest::DiskEntry(disk, "sector=4096"));
        auto pHive = open(FixtureMounts());
        CRegHelper byDisk;
        EXPECT_TRUE(byDisk.SetDriveLetter(pHive.get(), K, 0, 1024, L'R'));
        EXPECT_EQ(4096u, byDisk.m_nBytesPerSector);
        EXPECT_FALSE(byDisk.SetDriveLetter(pHive.get(), K, 5, 1024, L'S'));
        Values want = FixtureMounts();
        want["\\DosDevices\\R:"] = Mbr(SIG_A, 1024 * 4096);
        EXPECT_EQ(Escaped(want), commit(pHive));
    }
    // A failed write at each step of a letter move is reported.
    for (int nFailAt : {1, 2, 3}) {
        auto pHive = open(FixtureMounts());
        zxtest::FailingHive failing(pHive.get(), nFailAt);
        EXPECT_FALSE(reg.SetDriveLetter2(&failing, K, SIG_A, 4096, L'D')) << nFailAt;
    }
    {
        auto pHive = open(FixtureMounts());
        zxtest::FailingHive failing(pHive.get(), 2);
        EXPECT_FALSE(reg.UpdateDosDevices(&failing, K, SIG_A, 2048, SIG_N, 10240));
        EXPECT_TRUE(reg.UpdateDosDevices(&failing, K, SIG_A, 4096, SIG_N, 10240));
        EXPECT_FALSE(reg.UpdateDosDevices(pHive.get(), L"NoSuchKey", SIG_A, 2048, SIG_N, 10240));
    }
}

// Two disks by sfdisk (signatures A and B) and a Windows-shaped folder as the
// moved partition's volume.
class MovedWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 2; ++i) {
            const auto img = m_dir / ("d" + std::to_string(i) + ".img");
            zxtest::MakeSparseFile(img, 16ull << 20);
            std::ostringstream layout;
            layout << "label: dos\nlabel-id: 0x" << std::hex << (i == 0 ? SIG_A : SIG_B) << "\n"
                   << "start=2048, size=8192, type=7\n";
            const auto script = m_dir / "layout.sfdisk";
            std::ofstream(script) << layout.str();
            const auto r = RunTool("sfdisk " + ShellQuote(img.string()) + " < " + ShellQuote(script.string()));
            ASSERT_EQ(0, r.nExit) << r.strOut;
        }
        m_pDisks = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(m_dir / "d0.img") + L";" +
                                                            zxtest::DiskEntry(m_dir / "d1.img"));
        const auto sys32 = m_dir / "vol" / "Windows" / "System32";
        std::filesystem::create_directories(sys32 / "config");
        for (const char* pszFile : {"ntdll.dll", "kernel32.dll", "user32.dll", "gdi32.dll", "ntoskrnl.exe"})
            std::ofstream(sys32 / pszFile) << "stand-in";
        m_hive = sys32 / "config" / "SYSTEM";
        ASSERT_EQ(0, zxtest::MakeHiveFromReg(m_hive, P, SystemReg(FixtureMounts())));
    }
    std::wstring Root() const { return (m_dir / "vol").wstring(); }

    zxtest::TempDir m_dir;
    std::unique_ptr<zxtest::ImageDiskList> m_pDisks;
    std::filesystem::path m_hive;
    zxtest::LogCapture m_log;
};

TEST_F(MovedWindows, FollowsTheMoveAndNormalisesTheCurrentSet)
{
    const zxtest::HiveExport before = zxtest::ParseHiveExport(zxtest::ExportHive(m_hive, P), P);
    CRegHelper reg;
    ASSERT_EQ(REG_FIX_DONE, reg.SetPartitionPosAndBootExecute(Root(), 0, 2048, 1, 4096));
    zxtest::HiveExport after = zxtest::ParseHiveExport(zxtest::ExportHive(m_hive, P), P);
    Values want = FixtureMounts();
    for (const char* pszName : {"\\DosDevices\\C:", "\\??\\Volume{c}", "#{long-c}"})
        want[pszName] = Mbr(SIG_B, 4096 * 512);
    EXPECT_EQ(Escaped(want), MountsOf(m_hive));
    // Set 2 (current) loses our bare entry; set 1 stays as it was.
    const std::string SM2 = "ControlSet002\\Control\\Session Manager";
    const std::string SM1 = "ControlSet001\\Control\\Session Manager";
    EXPECT_EQ(boottest::MultiSzBytes({"autocheck autochk *"}), after[SM2]["BootExecute"].bytes);
    EXPECT_EQ("hex(7)", after[SM2]["BootExecute"].strType);
    EXPECT_EQ(before.at(SM1).at("BootExecute").bytes, after[SM1]["BootExecute"].bytes);
    EXPECT_EQ(0, RunTool("printf 'cd \\\\MountedDevices\\nlsval\\n' | hivexsh " + ShellQuote(m_hive.string())).nExit);

    // Without the list form only the values move.
    ASSERT_EQ(0, zxtest::MakeHiveFromReg(m_hive.string() + ".2", P, SystemReg(FixtureMounts())));
    std::filesystem::rename(m_hive.string() + ".2", m_hive);
    ASSERT_EQ(REG_FIX_DONE, reg.SetPartitionPos(Root(), 0, 2048, 1, 4096));
    after = zxtest::ParseHiveExport(zxtest::ExportHive(m_hive, P), P);
    EXPECT_EQ(before.at(SM2).at("BootExecute").bytes, after[SM2]["BootExecute"].bytes);
    EXPECT_EQ(Escaped(want), MountsOf(m_hive));
}

TEST_F(MovedWindows, RefusalsAndFailuresLeaveTheHive)
{
    const std::string strBefore = ReadAll(m_hive);
    CRegHelper reg;
    // A disk that is not there.
    EXPECT_EQ(REG_FIX_DISK_FAILED, reg.SetPartitionPos(Root(), 0, 2048, 5, 4096));
    EXPECT_EQ(strBefore, ReadAll(m_hive));
    // The new hive cannot be put in place (its temporary name is taken by a
    // folder): reported, the old file whole.
    std::filesystem::create_directories(m_hive.string() + ".zxnew/x");
    EXPECT_EQ(REG_FIX_WRITE_FAILED, reg.SetPartitionPosAndBootExecute(Root(), 0, 2048, 1, 4096));
    EXPECT_EQ(strBefore, ReadAll(m_hive));
    std::filesystem::remove_all(m_hive.string() + ".zxnew");
    // A damaged hive is not loaded.
    std::filesystem::resize_file(m_hive, 4096);
    EXPECT_EQ(REG_FIX_LOAD_FAILED, reg.SetPartitionPos(Root(), 0, 2048, 1, 4096));
    // A Windows folder without its kernel is no Windows; no folder neither.
    std::filesystem::remove(m_dir / "vol" / "Windows" / "System32" / "ntoskrnl.exe");
    EXPECT_EQ(REG_FIX_NO_WINDOWS, reg.SetPartitionPos(Root(), 0, 2048, 1, 4096));
    EXPECT_EQ(REG_FIX_NO_WINDOWS, reg.SetPartitionPos((m_dir / "none").wstring(), 0, 2048, 1, 4096));
}

TEST_F(MovedWindows, HiveFileForms)
{
    CRegHelper reg;
    RegPartLocator src, dst;
    src.nStartSector = 2048;
    src.nSignature = SIG_A;
    src.nDisk = 0;
    dst.nStartSector = 4096;
    std::memset(dst.guid, 0xE2, 16);
    dst.nDisk = 1;
    // Kinds outside 1 to 4 change nothing.
    const std::string strBefore = ReadAll(m_hive);
    EXPECT_TRUE(reg.UpdateDosDevicesFromHiveFile(m_hive.wstring(), src, dst, 0));
    EXPECT_TRUE(reg.UpdateDosDevicesFromHiveFile(m_hive.wstring(), src, dst, 5));
    EXPECT_EQ(strBefore, ReadAll(m_hive));
    // A commit that fails is reported and leaves the file.
    std::filesystem::create_directories(m_hive.string() + ".zxnew/x");
    EXPECT_FALSE(reg.UpdateDosDevicesFromHiveFile(m_hive.wstring(), src, dst, Migrate_MBR2GPT));
    EXPECT_EQ(strBefore, ReadAll(m_hive));
    std::filesystem::remove_all(m_hive.string() + ".zxnew");

    ASSERT_TRUE(reg.UpdateDosDevicesFromHiveFile(m_hive.wstring(), src, dst, Migrate_MBR2GPT));
    Values want = FixtureMounts();
    for (const char* pszName : {"\\DosDevices\\C:", "\\??\\Volume{c}", "#{long-c}"})
        want[pszName] = Gpt(0xE2);
    EXPECT_EQ(Escaped(want), MountsOf(m_hive));
    // And back: the GPT values become MBR values of disk B at 6144.
    RegPartLocator back;
    back.nStartSector = 6144;
    back.nSignature = SIG_B;
    back.nDisk = 1;
    ASSERT_TRUE(reg.UpdateDosDevicesFromHiveFile(m_hive.wstring(), dst, back, Migrate_GPT2MBR));
    for (const char* pszName : {"\\DosDevices\\C:", "\\??\\Volume{c}", "#{long-c}"})
        want[pszName] = Mbr(SIG_B, 6144 * 512);
    EXPECT_EQ(Escaped(want), MountsOf(m_hive));

    EXPECT_TRUE(reg.UpdateDosDevicesMbrToGpt(SIG_B, 6144, G(0xE3).data(), m_hive.wstring()));
    for (const char* pszName : {"\\DosDevices\\C:", "\\??\\Volume{c}", "#{long-c}"})
        want[pszName] = Gpt(0xE3);
    EXPECT_EQ(Escaped(want), MountsOf(m_hive));
    EXPECT_FALSE(reg.UpdateDosDevicesFromHiveFile((m_dir / "none").wstring(), src, dst, Migrate_MBR2MBR));
}

// Each kind of the hive-file form on a fresh hive: the values that name the
// source partition, and only those, name the destination in the kind's form.
TEST_F(MovedWindows, EveryHiveFileKindNamesTheDestination)
{
    RegPartLocator src, dst;
    src.nStartSector = 2048;
    src.nSignature = SIG_A;
    std::memset(src.guid, 0xD1, 16);
    src.nDisk = 0;
    dst.nStartSector = 4096;
    dst.nSignature = SIG_B;
    std::memset(dst.guid, 0xE2, 16);
    dst.nDisk = 1;
    struct Row {
        const char* pszWhat;
        int nKind;
        int32_t nSourceDisk;  // the disk whose sector size applies (the destination's for GPT to MBR)
        bool bResult;
        Values changed;  // every other value stays as it was
    } rows[] = {
        {"GPT to MBR", Migrate_GPT2MBR, 0, true,
         {{"\\DosDevices\\D:", Mbr(SIG_B, 4096 * 512)}, {"\\??\\Volume{d}", Mbr(SIG_B, 4096 * 512)}}},
        {"GPT to GPT keeps a long value's tail", Migrate_GPT2GPT, 0, true,
         {{"\\DosDevices\\D:", Gpt(0xE2)}, {"\\??\\Volume{d}", Gpt(0xE2, 8)}}},
        {"MBR to GPT", Migrate_MBR2GPT, 0, true,
         {{"\\DosDevices\\C:", Gpt(0xE2)}, {"\\??\\Volume{c}", Gpt(0xE2)}, {"#{long-c}", Gpt(0xE2)}}},
        {"MBR to MBR keeps a long value's tail", Migrate_MBR2MBR, 0, true,
         {{"\\DosDevices\\C:", Mbr(SIG_B, 4096 * 512)},
          {"\\??\\Volume{c}", Mbr(SIG_B, 4096 * 512)},
          {"#{long-c}", Mbr(SIG_B, 4096 * 512, 4)}}},
        {"MBR to MBR from a disk that is not there", Migrate_MBR2MBR, 5, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszWhat);
        std::filesystem::remove(m_hive);
        ASSERT_EQ(0, zxtest::MakeHiveFromReg(m_hive, P, SystemReg(FixtureMounts())));
        const std::string strBefore = ReadAll(m_hive);
        src.nDisk = row.nSourceDisk;
        CRegHelper reg;
        EXPECT_EQ(row.bResult, reg.UpdateDosDevicesFromHiveFile(m_hive.wstring(), src, dst, row.nKind));
        if (!row.bResult) {
            EXPECT_EQ(strBefore, ReadAll(m_hive));
            continue;
        }
        Values want = FixtureMounts();
        for (const auto& [name, bytes] : row.changed)
            want[name] = bytes;
        EXPECT_EQ(Escaped(want), MountsOf(m_hive));
    }
}

TEST(BootExecuteHive, MissingValueAndKey)
{
    zxtest::TempDir dir;
    zxtest::LogCapture log;
    const auto path = dir / "SYSTEM";
    ASSERT_EQ(0, zxtest::MakeHiveFromReg(path, P, "[" + P + "\\Session Manager]\n\"Other\"=dword:00000001\n\n"));
    std::unique_ptr<IPlatHive> pHive;
    ASSERT_EQ(ERROR_SUCCESS, PlatOpenHiveFile(path.wstring(), true, &pHive));
    CRegHelper reg;
    EXPECT_TRUE(reg.UpdateRegistry(pHive.get(), L"Session Manager"));
    EXPECT_FALSE(reg.UpdateRegistry(pHive.get(), L"No Such Key"));
    EXPECT_EQ(1u, log.Count("Failed to RegOpenKeyExW in UpdateRegistry."));
    ASSERT_EQ(ERROR_SUCCESS, pHive->Commit());
    pHive.reset();
    zxtest::HiveExport ex = zxtest::ParseHiveExport(zxtest::ExportHive(path, P), P);
    EXPECT_EQ("hex(7)", ex["Session Manager"]["BootExecute"].strType);
    EXPECT_EQ(boottest::MultiSzBytes({}), ex["Session Manager"]["BootExecute"].bytes);
}

}  // namespace
