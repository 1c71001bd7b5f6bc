#include "boot/hostedit.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "boot/reg.h"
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

    std::vector<uint8_t> before;
    if (!ReadSeamFile(strPath, &before, HOST_EDIT_LIMIT))
        return HostEditResult::Missing;
    static std::atomic<unsigned> s_nNext {0};
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) {
        GetObjectLog()->Write("%s: No folder for a working copy: %s", ZX_LOC, ec.message().c_str());
        return HostEditResult::EditFailed;
    }
    // A name no other working copy holds.
    std::filesystem::path work;
    for (int nTry = 0; nTry < 1000 && work.empty(); ++nTry) {
        char szName[64];
        std::snprintf(szName, sizeof(szName), "zx-edit-%llx-%u.tmp", static_cast<unsigned long long>(std::time(nullptr)),
                      s_nNext++);
        if (!std::filesystem::exists(dir / szName, ec))
            work = dir / szName;
    }
    if (work.empty())
        return HostEditResult::EditFailed;
    struct Remove {
        std::filesystem::path p;
        ~Remove()
        {
            std::error_code e;
            std::filesystem::remove(p, e);
            std::filesystem::remove(p.string() + ".zxnew", e);
        }
    } remove {work};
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
    // The file is rewritten where it is, so a copy of its old bytes is kept
    // beside it until the new ones are in: a write that fails, and whose
    // putting back fails too, leaves the old bytes there. A kept copy found
    // there may be the only whole one left by such a failure: the file is
    // then not touched.
    const std::wstring strKept = strPath + L".zxold";
    DWORD dwKept = 0;
    if (pFiles->GetAttributes(strKept, &dwKept)) {
        GetObjectLog()->Write("%s: %ls is there from a write that failed; %ls is not changed.", ZX_LOC,
                              strKept.c_str(), strPath.c_str());
        return HostEditResult::WriteFailed;
    }
    if (!WriteSeamFile(strKept, before)) {
        pFiles->DeleteFile(strKept);
        GetObjectLog()->Write("%s: The edited file did not reach its volume: no copy of %ls could be kept beside "
                              "it; it is not changed.",
                              ZX_LOC, strPath.c_str());
        return HostEditResult::WriteFailed;
    }
    if (WriteSeamFile(strPath, after)) {
        pFiles->DeleteFile(strKept);
        return HostEditResult::Done;
    }
    const bool bBack = WriteSeamFile(strPath, before);
    if (bBack)
        pFiles->DeleteFile(strKept);
    GetObjectLog()->Write("%s: The edited file did not reach its volume; the old one %s%ls.", ZX_LOC,
                          bBack ? "was put back" : "could not be put back either; its bytes are kept in ",
                          bBack ? L"" : strKept.c_str());
    return HostEditResult::WriteFailed;
}
