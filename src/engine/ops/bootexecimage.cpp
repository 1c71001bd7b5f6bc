// The boot-execute list of the running Windows that image mode puts on the
// image disks (ZELTRIX_SYSTEM): the SYSTEM hive in that Windows' own folder
// on its own volume, in the control set Select\Current names. The volume's
// files are reached through its file-system engine for each read or write;
// the hive is edited in a host working copy and written back only when its
// bytes changed.
#include "boot/hostedit.h"
#include "boot/reg.h"
#include "engine/exec/partfiles.h"
#include "engine/ops/handoff.h"
#include "platform/hive.h"
#include "platform/image/imagesystem.h"
#include "platform/ntspace.h"

std::vector<std::wstring> BootExecuteSplit(const std::vector<uint8_t>& data);
std::vector<uint8_t> BootExecuteJoin(const std::vector<std::wstring>& list);
IBootExecuteStore* PlatBootExecuteStoreSystem();

namespace {

const wchar_t* const kImageBootExecName = L"BootExecute";

class CImageWindowsBootExecute final : public IBootExecuteStore {
public:
    long Read(std::vector<std::wstring>* pList, uint32_t* pType) override
    {
        long nResult = static_cast<long>(ERROR_PATH_NOT_FOUND);
        const long nErr = OnHive([&](IPlatHive* pHive, const std::wstring& strKey) {
            PlatHiveValue value;
            nResult = pHive->GetValue(strKey, kImageBootExecName, &value);
            if (nResult == 0) {
                *pList = BootExecuteSplit(value.data);
                *pType = value.nType;
            }
            // Nothing is written back from a read.
            return false;
        }, false);
        return nErr ? nErr : nResult;
    }
    long Write(const std::vector<std::wstring>& vecList, uint32_t nType) override
    {
        long nResult = static_cast<long>(ERROR_CANTWRITE);
        const long nErr = OnHive([&](IPlatHive* pHive, const std::wstring& strKey) {
            const std::vector<uint8_t> data = BootExecuteJoin(vecList);
            nResult = pHive->SetValue(strKey, kImageBootExecName, nType, data.data(), data.size());
            if (nResult == 0)
                nResult = pHive->Commit();
            return nResult == 0;
        }, true);
        return nErr ? nErr : nResult;
    }

private:
    // Runs the step on the Session Manager key of the hive's current control
    // set. Returns 0 when the step ran (its own result is the caller's), else
    // why the hive could not be had.
    template <class Step>
    static long OnHive(Step step, bool bWrite)
    {
        std::wstring strWindows;
        if (!PlatGetNtSpace()->GetWindowsFolder(&strWindows) || strWindows.empty())
            return static_cast<long>(ERROR_PATH_NOT_FOUND);
        if (strWindows.back() == L'\\')
            strWindows.pop_back();
        long nOpen = static_cast<long>(ERROR_PATH_NOT_FOUND);
        bool bStepRan = false;
        HostEditResult edit = HostEditResult::Missing;
        const PartFilesResult result = RunOnRunningWindowsFiles(RunningWindowsVolume::Windows, [&](const std::wstring&) {
            edit = EditSeamFileOnHost(strWindows + L"\\System32\\config\\SYSTEM", [&](const std::wstring& strHost) {
                std::unique_ptr<IPlatHive> pHive;
                nOpen = PlatOpenHiveFile(HiveHostPath(strHost), bWrite, &pHive);
                if (nOpen != 0)
                    return false;
                const std::wstring strKey = CurrentControlSet(pHive.get()) + L"\\Control\\Session Manager";
                if (pHive->KeyExists(strKey) != 0) {
                    nOpen = static_cast<long>(ERROR_PATH_NOT_FOUND);
                    return false;
                }
                bStepRan = true;
                return step(pHive.get(), strKey);
            });
            return bWrite ? edit == HostEditResult::Done : true;
        });
        if (!bStepRan)
            return nOpen ? nOpen : static_cast<long>(ERROR_PATH_NOT_FOUND);
        // A write that the volume did not take counts as failed, whatever
        // the hive said.
        if (bWrite && (edit != HostEditResult::Done || result != PartFilesResult::Done))
            return static_cast<long>(ERROR_CANTWRITE);
        if (!bWrite && result != PartFilesResult::Done)
            return static_cast<long>(ERROR_PATH_NOT_FOUND);
        return 0;
    }
};

}  // namespace

// The list of the system the program runs on: the image disks' running
// Windows when image mode puts one there, else the system's own.
IBootExecuteStore* PlatBootExecuteStoreReal()
{
    ImageSystemOption option;
    if (PlatGetImageSystem(&option)) {
        static CImageWindowsBootExecute s_image;
        return &s_image;
    }
    return PlatBootExecuteStoreSystem();
}
