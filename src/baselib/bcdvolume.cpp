// The boot store's operations that name partitions by volume device names:
// the volumes are turned into partition identifiers first, and nothing is
// written when one cannot be found.
#include "baselib/bcdcontrol.h"
#include "baselib/volumectl.h"

namespace NQBASE_STATIC {

// Boot and target volumes must both be found; the SDI volume is looked up only when one is named.
// The result is gathered in a local and copied at the end, so a failed lookup leaves *pResolved as
// it was.
bool ResolveEntryRequest(const BcdEntryRequest& request, BcdRepointRequest* pResolved)
{
    BcdRepointRequest resolved;
    BcdPartitionId boot;
    if (!GetPartitionIdOfVolume(request.strBootVolume, &boot) ||
        !GetPartitionIdOfVolume(request.strTargetVolume, &resolved.target))
        return false;
    if (!request.strSdiVolume.empty() && !GetPartitionIdOfVolume(request.strSdiVolume, &resolved.sdiPartition))
        return false;
    // Of the boot partition only its partition style is passed on; its identifiers are dropped.
    resolved.bBootIsMbr = boot.isMbr;
    resolved.strFilePath = request.strFilePath;
    resolved.strSdiPath = request.strSdiPath;
    *pResolved = resolved;
    return true;
}

namespace {

// Returns false after setting the error, so that the callers below can use it as the failing
// branch of a single conditional expression.
bool VolumeNotFound(LONG* pLastError)
{
    *pLastError = ERROR_FILE_NOT_FOUND;
    return false;
}

}  // namespace

bool BcdControl::SetBootMgrDeviceByVolume(const std::wstring& strVolume)
{
    BcdPartitionId id;
    // The BcdPartitionId argument selects the method that does the work; the volume error is
    // recorded only when the lookup itself fails.
    return GetPartitionIdOfVolume(strVolume, &id) ? SetBootMgrDevice(id) : VolumeNotFound(&m_nLastError);
}

// Gives -1 when the volume cannot be identified, without setting m_nLastError here; otherwise the
// result of the overload taking a partition is passed through.
int BcdControl::IsBootMgrOnVolume(const std::wstring& strVolume)
{
    BcdPartitionId id;
    return GetPartitionIdOfVolume(strVolume, &id) ? IsBootMgrOnVolume(id) : -1;
}

int BcdControl::SelectDefaultOnVolume(const std::wstring& strVolume)
{
    BcdPartitionId id;
    return GetPartitionIdOfVolume(strVolume, &id) ? SelectDefaultOnVolume(id) : -1;
}

// Looks up the target volume alone: boot and SDI volumes in the request are ignored, so a bad name
// there does not fail the call.
bool BcdControl::CreateOsLoaderEntryForPartition(const BcdEntryRequest& request, BcdObjectId* pId)
{
    BcdPartitionId id;
    return GetPartitionIdOfVolume(request.strTargetVolume, &id) ? CreateOsLoader(request.strDescription, id, pId)
                                                                : VolumeNotFound(&m_nLastError);
}

bool BcdControl::CreateLocateLoaderEntryForPartition(const BcdEntryRequest& request, BcdObjectId* pId)
{
    BcdPartitionId id;
    return GetPartitionIdOfVolume(request.strTargetVolume, &id)
               ? CreateLocateLoader(request.strDescription, id, request.strFilePath, pId)
               : VolumeNotFound(&m_nLastError);
}

bool BcdControl::CreateLegacyLoaderEntryForPartition(const BcdEntryRequest& request, BcdObjectId* pId)
{
    BcdPartitionId id;
    return GetPartitionIdOfVolume(request.strTargetVolume, &id)
               ? CreateLegacyLoader(request.strDescription, id, request.strFilePath, pId)
               : VolumeNotFound(&m_nLastError);
}

bool BcdControl::CreateResumeEntryForPartition(const BcdEntryRequest& request, BcdObjectId* pId)
{
    BcdPartitionId id;
    return GetPartitionIdOfVolume(request.strTargetVolume, &id) ? CreateResumeObject(id, pId)
                                                                : VolumeNotFound(&m_nLastError);
}

// Needs the whole request resolved, so a boot, target or named SDI volume that is not found ends
// here with ERROR_FILE_NOT_FOUND, before the entry is touched.
bool BcdControl::RepointDefaultEntry(const BcdEntryRequest& request)
{
    BcdRepointRequest resolved;
    return ResolveEntryRequest(request, &resolved) ? RepointDefaultEntry(resolved) : VolumeNotFound(&m_nLastError);
}

bool BcdControl::RepointRecoveryToRamdisk(const BcdEntryRequest& request)
{
    BcdRepointRequest resolved;
    return ResolveEntryRequest(request, &resolved) ? RepointRecoveryToRamdisk(resolved)
                                                   : VolumeNotFound(&m_nLastError);
}

bool BcdControl::SetResumeDevice(const BcdEntryRequest& request)
{
    BcdPartitionId id;
    return GetPartitionIdOfVolume(request.strTargetVolume, &id) ? SetResumeDevice(id) : VolumeNotFound(&m_nLastError);
}

bool BcdControl::SetResumeDevice(const BcdPartitionId& partition)
{
    std::wstring strResume;
    // Both device elements must already exist in the resume object, so a missing one stops the
    // call before either is written.
    if (!GetResumeObject(&strResume) || !ElementsExist(strResume, {BCD_ELEM_DEVICE, BCD_ELEM_OS_DEVICE}))
        return false;
    const std::vector<uint8_t> device = EncodePartitionDevice(partition);
    // Both elements get the same 88 bytes; the second is written only if the first write
    // succeeded.
    return SetElement(strResume, BCD_ELEM_DEVICE, false, PLAT_REG_BINARY, device) &&
           SetElement(strResume, BCD_ELEM_OS_DEVICE, false, PLAT_REG_BINARY, device);
}

}  // namespace NQBASE_STATIC
