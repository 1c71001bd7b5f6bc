// The program's run in console mode: start the logger and the language table,
// read every disk into the first layout snapshot, report and leave.
#include "app/zeltrix.h"

#include <cstdio>
#include <string>

#include "engine.h"
#include "logfile.h"
#include "platform/textconv.h"
#include "translang.h"

namespace {

void ConsoleLine(const std::wstring& strLine)
{
    std::string strOut = PlatWideToNarrow(strLine);
    strOut += '\n';
    std::fwrite(strOut.data(), 1, strOut.size(), stdout);
}

std::wstring DiskLine(IDisk* pDisk)
{
    const uint64_t nBytes = static_cast<uint64_t>(pDisk->GetTotalSector()) * pDisk->GetBytesPerSector();
    wchar_t szProduct[256] = {};
    pDisk->GetProductName(szProduct, 256);
    wchar_t szLine[512];
    std::swprintf(szLine, 512, L"Disk %d: %llu MiB, %u bytes per sector, %ls%ls%ls  %ls",
                  static_cast<int>(pDisk->GetDiskIndex()),
                  static_cast<unsigned long long>(nBytes >> 20), pDisk->GetBytesPerSector(),
                  pDisk->IsGpt() ? L"GPT" : L"MBR", pDisk->IsDynamic() ? L", dynamic" : L"",
                  pDisk->IsRemovable() ? L", removable" : L"", szProduct);
    return szLine;
}

} // namespace

int ZeltrixMain(const std::vector<std::wstring>& args)
{
    GetObjectLang();
    GetObjectLog()->Write("%s: Zeltrix started in console mode with %d argument(s).", ZX_LOC,
                          static_cast<int>(args.size()));

    IManager* pMgr = GetManager();
    if (!pMgr || !pMgr->InitManager()) {
        GetObjectLog()->Write("%s: Failed to read the disks.", ZX_LOC);
        ConsoleLine(L"No disk could be read.");
        return 1;
    }

    IDiskMgr* pDisks = pMgr->GetFirst();
    for (IDisk* pDisk = pDisks->GetFirstDisk(); pDisk; pDisk = pDisks->GetNextDisk())
        ConsoleLine(DiskLine(pDisk));

    GetObjectLog()->Write("%s: Zeltrix console run finished.", ZX_LOC);
    return 0;
}
