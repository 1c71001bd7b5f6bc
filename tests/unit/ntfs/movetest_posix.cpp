#include "movetest.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "diskimage.h"
#include "testenv.h"
#include "toolrun.h"

namespace movetest {

namespace {

std::string Q(const std::filesystem::path& p) { return zxtest::ShellQuote(p.string()); }

zxtest::ToolResult Run(const std::string& cmd) { return zxtest::RunTool(cmd); }

std::string InfoField(const std::filesystem::path& volume, const std::string& key)
{
    std::string out = zxtest::RunTool("ntfsinfo -f -m " + Q(volume) + " 2>/dev/null", false).strOut;
    std::istringstream s(out);
    std::string line;
    while (std::getline(s, line)) {
        auto at = line.find(key + ":");
        if (at != std::string::npos) {
            std::string v = line.substr(at + key.size() + 1);
            v.erase(0, v.find_first_not_of(" \t"));
            return v;
        }
    }
    return "";
}

} // namespace

std::vector<MoveVolume> LoadMoveVolumes()
{
    std::vector<MoveVolume> out;
    const struct {
        const char* pszName;
        uint32_t nSector, nCluster;
    } kVolumes[] = {
        {"mv-512-512", 512, 512}, {"mv-512-4k", 512, 4096},   {"mv-512-64k", 512, 65536},
        {"mv-4k-4k", 4096, 4096}, {"mv-4k-64k", 4096, 65536},
    };
    for (const auto& k : kVolumes) {
        MoveVolume v;
        v.strName = k.pszName;
        v.path = zxtest::FixturePath(v.strName + ".img");
        if (v.path.empty() || !std::filesystem::exists(v.path))
            continue;
        v.hashes = zxtest::FixturePath(v.strName + ".hashes");
        v.nSector = k.nSector;
        v.nCluster = k.nCluster;
        v.nSectors = static_cast<int64_t>(std::filesystem::file_size(v.path) / v.nSector);
        out.push_back(v);
    }
    return out;
}

bool HaveTools()
{
    return Run("command -v ntfsfix && command -v ntfsresize && command -v ntfscat && command -v ntfsinfo && "
               "command -v ntfscluster && command -v sfdisk")
               .nExit == 0;
}

bool FindMoveVolume(const std::string& strName, MoveVolume* pOut)
{
    for (const MoveVolume& m : LoadMoveVolumes())
        if (m.strName == strName)
            *pOut = m;
    return !pOut->path.empty() && HaveTools();
}

std::string MakePristine(const std::filesystem::path& pristine, const MoveVolume& v, int64_t nDiskSectors,
                         int64_t nStart, int64_t nPartSectors, int64_t nTableSectors)
{
    MakeDisk(pristine, v, nDiskSectors, nStart, nPartSectors);
    return RangeHash(pristine, 0, static_cast<uint64_t>(nTableSectors) * v.nSector);
}

std::filesystem::path FreshCopy(const std::filesystem::path& from, const std::filesystem::path& dir, int& nRuns)
{
    const std::filesystem::path disk = dir / ("disk" + std::to_string(nRuns++) + ".img");
    zxtest::RunTool("cp --sparse=always " + zxtest::ShellQuote(from.string()) + " " +
                    zxtest::ShellQuote(disk.string()));
    return disk;
}

void MakeDisk(const std::filesystem::path& disk, const MoveVolume& v, int64_t nDiskSectors, int64_t nStart,
              int64_t nPartSectors)
{
    zxtest::MakeImage(disk, v.nSector, static_cast<uint64_t>(nDiskSectors));
    zxtest::WriteSector(disk, v.nSector, 0,
                        zxtest::MakeMbrSector(v.nSector, {{0, 0x07, static_cast<uint32_t>(nStart),
                                                           static_cast<uint32_t>(nPartSectors)}},
                                              true, 0x5A58));
    // The disk is fresh and sparse: the volume's zero blocks need no writing.
    zxtest::CopyBytes(v.path.string(), 0, disk.string(), static_cast<uint64_t>(nStart) * v.nSector, 0,
                      zxtest::CopyTo::OverSparse);
}

void Extract(const std::filesystem::path& disk, uint32_t nSector, int64_t nStart, int64_t nSectors,
             const std::filesystem::path& out)
{
    std::filesystem::remove(out);
    zxtest::CopyBytes(disk.string(), static_cast<uint64_t>(nStart) * nSector, out.string(), 0,
                      static_cast<uint64_t>(nSectors) * nSector, zxtest::CopyTo::Fresh);
}

std::string CheckHashes(const std::filesystem::path& volume, const std::filesystem::path& hashes)
{
    std::map<std::string, std::string> want;
    std::ifstream f(hashes);
    std::string line, list;
    while (std::getline(f, line)) {
        auto bar = line.rfind('|');
        if (bar == std::string::npos)
            continue;
        want[line.substr(0, bar)] = line.substr(bar + 1);
        list += line.substr(0, bar) + "\n";
    }
    if (want.empty())
        return "no hashes in " + hashes.string();
    const std::filesystem::path script = zxtest::FixturePath("ntfs-hashes.sh");
    zxtest::TempDir tmp;
    std::ofstream(tmp / "list") << list;
    std::string got = zxtest::RunTool("bash " + Q(script) + " " + Q(volume) + " < " + Q(tmp / "list"), false).strOut;
    std::istringstream s(got);
    std::string bad;
    size_t nSeen = 0;
    while (std::getline(s, line)) {
        auto bar = line.rfind('|');
        if (bar == std::string::npos)
            continue;
        ++nSeen;
        const std::string key = line.substr(0, bar);
        if (want[key] != line.substr(bar + 1))
            bad += " " + key;
    }
    if (nSeen != want.size())
        bad += " (" + std::to_string(nSeen) + " of " + std::to_string(want.size()) + " read)";
    return bad.empty() ? "" : "files differ:" + bad;
}

std::string CheckVolume(const std::filesystem::path& volume, uint32_t nSector, bool bForce)
{
    std::string why;
    const std::string f = bForce ? " -f" : "";
    zxtest::ToolResult fix = Run("ntfsfix -n " + Q(volume));
    if (fix.nExit != 0 || fix.strOut.find("FAILED") != std::string::npos || fix.strOut.find("BAD") != std::string::npos)
        why += "ntfsfix -n: " + fix.strOut;
    zxtest::ToolResult check = Run("ntfsresize --check" + f + " " + Q(volume));
    if (check.nExit != 0)
        why += "ntfsresize --check: " + check.strOut;
    zxtest::ToolResult account = Run("ntfsresize -i -f " + Q(volume));
    if (account.nExit != 0 || account.strOut.find("Accounting clusters") == std::string::npos ||
        account.strOut.find("accounting failed") != std::string::npos)
        why += "ntfsresize -i: " + account.strOut.substr(0, 2000);
    zxtest::ToolResult info = Run("ntfsinfo -m" + f + " " + Q(volume));
    if (info.nExit != 0 || info.strOut.find("Volume Version: 3.1") == std::string::npos)
        why += "ntfsinfo -m: " + info.strOut.substr(0, 2000);
    const uint64_t nBytes = std::filesystem::file_size(volume);
    if (zxtest::ReadAt(volume, 0, nSector) != zxtest::ReadAt(volume, nBytes - nSector, nSector))
        why += "the last sector is not a copy of the boot sector; ";
    return why;
}

std::string MissingClusters(const std::filesystem::path& volume)
{
    // Bad clusters are no reason to stop counting here.
    zxtest::ToolResult account = Run("ntfsresize -i -f --bad-sectors " + Q(volume));
    std::istringstream s(account.strOut);
    std::string line, out;
    while (std::getline(s, line))
        if (line.find("missing cluster") != std::string::npos && out.size() < 2000)
            out += line + "\n";
    if (account.strOut.find("Accounting clusters") == std::string::npos)
        out += "ntfsresize -i did not count: " + account.strOut.substr(0, 2000);
    return out;
}

bool IsDirty(const std::filesystem::path& volume)
{
    std::string f = Flags(volume);
    return f.size() >= 6 && (std::stoul(f, nullptr, 16) & 1) != 0;
}

std::string Flags(const std::filesystem::path& volume)
{
    std::string v = InfoField(volume, "Volume Flags");
    return v.substr(0, v.find(' '));
}

std::string Repair(const std::filesystem::path& volume)
{
    return Run("ntfsfix " + Q(volume)).strOut;
}

std::string FilesInClusters(const std::filesystem::path& volume, int64_t nFirst, int64_t nLast)
{
    return zxtest::RunTool("ntfscluster -f -c " + std::to_string(nFirst) + "-" + std::to_string(nLast) + " " +
                               Q(volume) + " 2>/dev/null",
                           false)
        .strOut;
}

std::string FileHash(const std::filesystem::path& path)
{
    return zxtest::TrimLineEnds(zxtest::RunTool("sha256sum < " + Q(path) + " | cut -d' ' -f1", false).strOut);
}

std::string RangeHash(const std::filesystem::path& path, uint64_t nOffset, uint64_t nBytes)
{
    return zxtest::TrimLineEnds(zxtest::RunTool("tail -c +" + std::to_string(nOffset + 1) + " " + Q(path) +
                                                    " | head -c " + std::to_string(nBytes) + " | sha256sum | cut "
                                                                                             "-d' ' -f1",
                                                false)
                                    .strOut);
}

int64_t FreeClusters(const std::filesystem::path& volume)
{
    std::string v = InfoField(volume, "Free Clusters");
    return v.empty() ? -1 : std::stoll(v);
}

int64_t VolumeClusters(const std::filesystem::path& volume)
{
    std::string v = InfoField(volume, "Volume Size in Clusters");
    return v.empty() ? -1 : std::stoll(v);
}

NtfsResizeParam InPlaceResizeParam(int64_t nStart, int64_t nOld, int64_t nNew, uint16_t nSpc)
{
    NtfsResizeParam p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.nDiskIndex = 0;
    p.nStartSector = nStart;
    p.nOldSectors = nOld;
    p.nFsSectors = nOld;
    p.nNewSectors = nNew;
    p.bPrimary = 1;
    p.nSecPerClus = nSpc;
    std::wcscpy(p.szVolumeName, L"(*: Test)");
    p.hSourceVolume = INVALID_HANDLE_VALUE;
    return p;
}

} // namespace movetest
