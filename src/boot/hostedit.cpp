#include "boot/hostedit.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "boot/reg.h"
#include "ondisk/hivefmt.h"
#include "platform/plainfile.h"
#include "platform/process.h"
#include "engine/report/logfile.h"
#include "platform/image/imagesystem.h"
#include "platform/volfiles.h"

namespace {

// More than any hive or store we edit.
constexpr uint64_t HOST_EDIT_LIMIT = 512ull << 20;

bool HostRead(const std::filesystem::path& path, std::vector<uint8_t>* pBytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    pBytes->assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

}  // namespace

bool ReadSeamFile(const std::wstring& strPath, std::vector<uint8_t>* pBytes, uint64_t nLimit)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    PlatVolFile h = pFiles->OpenRead(strPath);
    if (!h)
        return false;
    uint64_t nSize = 0;
    bool bOk = pFiles->GetSize(h, &nSize) && nSize <= nLimit;
    if (bOk) {
        pBytes->assign(static_cast<size_t>(nSize), 0);
        DWORD nDone = 0;
        bOk = nSize == 0 || (pFiles->ReadAt(h, 0, pBytes->data(), static_cast<DWORD>(nSize), &nDone) && nDone == nSize);
    }
    pFiles->Close(h);
    return bOk;
}

bool WriteSeamFile(const std::wstring& strPath, const std::vector<uint8_t>& bytes)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    PlatVolFile h = pFiles->OpenWrite(strPath);
    if (!h)
        return false;
    DWORD nDone = 0;
    bool bOk = bytes.empty() ||
               (pFiles->WriteAt(h, 0, bytes.data(), static_cast<DWORD>(bytes.size()), &nDone) && nDone == bytes.size());
    bOk = pFiles->Flush(h) && bOk;
    pFiles->Close(h);
    return bOk;
}

namespace {

std::wstring EditBesidePath(const std::wstring& strPath)
{
    return strPath + L".zxnew";
}

std::wstring EditFreshPath(const std::wstring& strPath)
{
    return strPath + L".zxtmp";
}

std::wstring EditKeptPath(const std::wstring& strPath)
{
    return strPath + L".zxold";
}

bool EditedFileExists(const std::wstring& strPath)
{
    DWORD dwAttr = 0;
    return PlatGetVolFiles()->GetAttributes(strPath, &dwAttr) && !(dwAttr & PLAT_ATTR_DIRECTORY);
}

// Whether the bytes are a whole file of their kind: a hive must check; of
// other files only an empty one is known not to be whole.
bool EditLooksWhole(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "regf", 4) == 0)
        return CheckHiveLayout(bytes.data(), bytes.size()) == HiveLayoutFault::None;
    return !bytes.empty();
}

// The old protocol's copy: kept until the new bytes were in. Put back when
// the file is not whole without it; dropped otherwise.
bool EditSettleKept(const std::wstring& strPath)
{
    const std::wstring strKept = EditKeptPath(strPath);
    if (!EditedFileExists(strKept))
        return true;
    std::vector<uint8_t> now, kept;
    const bool bNow = EditedFileExists(strPath) && ReadSeamFile(strPath, &now, HOST_EDIT_LIMIT);
    if (bNow && EditLooksWhole(now)) {
        GetObjectLog()->Write("%s: %ls is whole; the copy a cut left beside it goes.", ZX_LOC, strPath.c_str());
        return PlatGetVolFiles()->DeleteFile(strKept);
    }
    if (!ReadSeamFile(strKept, &kept, HOST_EDIT_LIMIT) || !EditLooksWhole(kept)) {
        GetObjectLog()->Write("%s: Neither %ls nor the copy beside it is whole; both are left as they are.", ZX_LOC,
                              strPath.c_str());
        return false;
    }
    GetObjectLog()->Write("%s: %ls was cut while it was written; its old bytes are put back.", ZX_LOC,
                          strPath.c_str());
    // The kept copy is whole: it takes the name as it is (a replacement would
    // settle this same copy first, without end). A cut on the way leaves the
    // copy beside the file or beside a missing name, settled the same way.
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    return EditedFileExists(strPath) ? pFiles->RenameOver(strKept, strPath) : pFiles->RenameFile(strKept, strPath);
}

}  // namespace

std::wstring SeamFileHeldAt(const std::wstring& strPath)
{
    if (EditedFileExists(strPath))
        return strPath;
    return EditedFileExists(EditBesidePath(strPath)) ? EditBesidePath(strPath) : std::wstring();
}

bool SettleSeamFile(const std::wstring& strPath)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    const std::wstring strFresh = EditFreshPath(strPath);
    if (EditedFileExists(strFresh) && !pFiles->DeleteFile(strFresh))
        return false;
    const std::wstring strBeside = EditBesidePath(strPath);
    if (EditedFileExists(strBeside)) {
        // Beside a file that is there it never took effect; beside a missing
        // name it is whole (it is written only beside a file that exists,
        // which goes only after it is whole).
        const bool bOk = EditedFileExists(strPath) ? pFiles->DeleteFile(strBeside) : pFiles->RenameFile(strBeside, strPath);
        if (!bOk)
            return false;
    }
    return EditSettleKept(strPath);
}

bool ReplaceSeamFile(const std::wstring& strPath, const std::vector<uint8_t>& bytes)
{
    if (!SettleSeamFile(strPath))
        return false;
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    if (!EditedFileExists(strPath)) {
        const std::wstring strFresh = EditFreshPath(strPath);
        if (WriteSeamFile(strFresh, bytes) && pFiles->RenameFile(strFresh, strPath))
            return true;
        pFiles->DeleteFile(strFresh);
        return false;
    }
    const std::wstring strBeside = EditBesidePath(strPath);
    if (WriteSeamFile(strBeside, bytes) && pFiles->RenameOver(strBeside, strPath))
        return true;
    if (EditedFileExists(strPath) && EditedFileExists(strBeside))
        pFiles->DeleteFile(strBeside);
    return false;
}

HostEditResult EditSeamFileOnHost(const std::wstring& strPath,
                                  const std::function<bool(const std::wstring& strHostPath)>& editor)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    if (pFiles == PlatGetHostVolFiles()) {
        DWORD dwAttr = 0;
        if (!pFiles->GetAttributes(strPath, &dwAttr))
            return HostEditResult::Missing;
        // A path below a lettered image partition is its host folder's file.
        return editor(HiveHostPath(ImageLetterMapPath(strPath))) ? HostEditResult::Done : HostEditResult::EditFailed;
    }

    if (!SettleSeamFile(strPath)) {
        GetObjectLog()->Write("%s: What a cut left of %ls cannot be settled; it is not changed.", ZX_LOC,
                              strPath.c_str());
        return HostEditResult::WriteFailed;
    }
    std::vector<uint8_t> before;
    if (!EditedFileExists(strPath) || !ReadSeamFile(strPath, &before, HOST_EDIT_LIMIT))
        return HostEditResult::Missing;
    static std::atomic<unsigned> s_nNext {0};
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) {
        GetObjectLog()->Write("%s: No folder for a working copy: %s", ZX_LOC, ec.message().c_str());
        return HostEditResult::EditFailed;
    }
    // A folder of its own that only this user opens: the copy may be a
    // hive of another Windows, which holds its secrets. Its name holds the
    // process's number: two programs started in the same second must never
    // take (and empty, and remove) the same folder.
    std::filesystem::path folder;
    for (int nTry = 0; nTry < 1000 && folder.empty(); ++nTry) {
        char szName[80];
        std::snprintf(szName, sizeof(szName), "zx-edit-%lu-%llx-%u", PlatCurrentProcessId(),
                      static_cast<unsigned long long>(std::time(nullptr)), s_nNext++);
        if (!std::filesystem::exists(dir / szName, ec) && PlatCreatePrivateFolder((dir / szName).wstring()))
            folder = dir / szName;
    }
    if (folder.empty()) {
        GetObjectLog()->Write("%s: No folder for a working copy could be made.", ZX_LOC);
        return HostEditResult::EditFailed;
    }
    struct Remove {
        std::filesystem::path p;
        ~Remove()
        {
            std::error_code e;
            std::filesystem::remove_all(p, e);
        }
    } remove {folder};
    const std::filesystem::path work = folder / "work.tmp";
    {
        std::ofstream out(work, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(before.data()), static_cast<std::streamsize>(before.size()));
        if (!out.flush()) {
            GetObjectLog()->Write("%s: The working copy was not written.", ZX_LOC);
            return HostEditResult::EditFailed;
        }
    }
    if (!editor(work.wstring()))
        return HostEditResult::EditFailed;
    std::vector<uint8_t> after;
    if (!HostRead(work, &after)) {
        GetObjectLog()->Write("%s: The working copy was not read back.", ZX_LOC);
        return HostEditResult::EditFailed;
    }
    if (after == before)
        return HostEditResult::Done;
    if (ReplaceSeamFile(strPath, after))
        return HostEditResult::Done;
    GetObjectLog()->Write("%s: The edited file did not reach its volume; %ls keeps its old bytes.", ZX_LOC,
                          strPath.c_str());
    return HostEditResult::WriteFailed;
}
