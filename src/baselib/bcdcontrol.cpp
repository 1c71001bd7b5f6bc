#include "baselib/bcdcontrol.h"

#include <cwctype>

#include "ondisk/guidtext.h"
#include "ondisk/lebytes.h"
#include "ondisk/utf16le.h"

namespace NQBASE_STATIC {

const wchar_t* const BCD_BOOTMGR = L"{9dea862c-5cdd-4e70-acc1-f32b344d4795}";

namespace {

// Sizes of the fixed, zero-padded text values.
constexpr size_t OBJECT_TEXT_FIELD = 128;
constexpr size_t DESCRIPTION_FIELD = 256;
constexpr size_t PATH_FIELD = 1024;
constexpr size_t BOOT_SEQUENCE_CLEARED = 256;
constexpr size_t RESUME_LINK_FIELD = 256;
constexpr size_t INHERIT_LIST_FIELD = 256;

const wchar_t* WinloadPath(bool bMbr, bool bBootFolder)
{
    if (bBootFolder)
        return bMbr ? L"\\windows\\system32\\boot\\winload.exe" : L"\\windows\\system32\\boot\\winload.efi";
    return bMbr ? L"\\windows\\system32\\winload.exe" : L"\\windows\\system32\\winload.efi";
}

// A zero-padded text value read up to its first NUL.
// The loader application a repoint writes, by the boot disk's style.
const wchar_t* RepointWinloadPath(bool bMbr)
{
    return bMbr ? L"\\Windows\\system32\\winload.exe" : L"\\Windows\\system32\\winload.efi";
}

std::wstring TextUpToNul(const std::vector<uint8_t>& data)
{
    std::u16string units = Utf16LeBytesToUnits(data.data(), data.size());
    const size_t nNul = units.find(u'\0');
    if (nNul != std::u16string::npos)
        units.resize(nNul);
    return Utf16UnitsToWide(units);
}

}  // namespace

std::wstring BcdObjectKey(const std::wstring& strObject)
{
    return L"Objects\\" + strObject;
}

std::wstring BcdElementKey(const std::wstring& strObject, uint32_t nElement)
{
    return BcdObjectKey(strObject) + L"\\Elements\\" + ElementKeyName(nElement);
}

bool BcdControl::Check(LONG nErr)
{
    if (nErr != ERROR_SUCCESS) {
        m_nLastError = nErr;
        return false;
    }
    return true;
}

bool BcdControl::SetElement(const std::wstring& strObject, uint32_t nElement, bool bCreate, uint32_t nRegType,
                            const std::vector<uint8_t>& data)
{
    const std::wstring strKey = BcdElementKey(strObject, nElement);
    if (m_pStore->KeyExists(strKey) != ERROR_SUCCESS) {
        // Created only below an object's existing Elements key.
        if (!bCreate || !Check(m_pStore->KeyExists(BcdObjectKey(strObject) + L"\\Elements")))
            return Check(ERROR_FILE_NOT_FOUND);
        if (!Check(m_pStore->CreateKey(strKey)))
            return false;
    }
    return Check(m_pStore->SetValue(strKey, L"Element", nRegType, data.data(), data.size()));
}

bool BcdControl::GetElement(const std::wstring& strObject, uint32_t nElement, PlatHiveValue* pValue)
{
    return Check(m_pStore->GetValue(BcdElementKey(strObject, nElement), L"Element", pValue));
}

bool BcdControl::SetTimeout(uint64_t nSeconds)
{
    return SetElement(BCD_BOOTMGR, BCD_ELEM_BOOTMGR_TIMEOUT, false, PLAT_REG_BINARY, EncodeInteger(nSeconds));
}

bool BcdControl::GetDisplayOrder(std::vector<std::wstring>* pObjects)
{
    PlatHiveValue value;
    if (!GetElement(BCD_BOOTMGR, BCD_ELEM_BOOTMGR_DISPLAY_ORDER, &value))
        return false;
    if (value.nType != PLAT_REG_MULTI_SZ)
        return Check(ERROR_INVALID_DATA);
    *pObjects = DecodeMultiString(value.data);
    return true;
}

bool BcdControl::WriteDisplayOrder(const std::vector<std::wstring>& objects, bool bCreate)
{
    return SetElement(BCD_BOOTMGR, BCD_ELEM_BOOTMGR_DISPLAY_ORDER, bCreate, PLAT_REG_MULTI_SZ,
                      EncodeMultiString(objects));
}

bool BcdControl::AddToDisplayOrder(const std::wstring& strObject, bool bAtFront)
{
    std::vector<std::wstring> objects;
    // A display order that exists must be readable; a missing one starts empty.
    if (m_pStore->KeyExists(BcdElementKey(BCD_BOOTMGR, BCD_ELEM_BOOTMGR_DISPLAY_ORDER)) == ERROR_SUCCESS &&
        !GetDisplayOrder(&objects))
        return false;
    objects.insert(bAtFront ? objects.begin() : objects.end(), strObject);
    return WriteDisplayOrder(objects, true);
}

bool BcdControl::RemoveFromDisplayOrder(const std::wstring& strObject)
{
    std::vector<std::wstring> objects;
    if (!GetDisplayOrder(&objects))
        return false;
    std::vector<std::wstring> kept;
    for (const std::wstring& str : objects) {
        if (str != strObject)
            kept.push_back(str);
    }
    return WriteDisplayOrder(kept, false);
}

bool BcdControl::ClearDisplayOrder()
{
    // One empty string and the list's end: four zero bytes.
    return SetElement(BCD_BOOTMGR, BCD_ELEM_BOOTMGR_DISPLAY_ORDER, false, PLAT_REG_MULTI_SZ,
                      std::vector<uint8_t>(4, 0));
}

bool BcdControl::IsInDisplayOrder(const std::wstring& strObject)
{
    std::vector<std::wstring> objects;
    if (!GetDisplayOrder(&objects))
        return false;
    for (const std::wstring& str : objects) {
        if (SameTextIgnoringCase(str, strObject))
            return true;
    }
    return false;
}

bool BcdControl::SetFixedText(uint32_t nElement, const std::wstring& strObject)
{
    return SetElement(BCD_BOOTMGR, nElement, true, PLAT_REG_SZ, EncodeTextField(strObject, OBJECT_TEXT_FIELD));
}

bool BcdControl::GetFixedText(uint32_t nElement, std::wstring* pObject)
{
    PlatHiveValue value;
    if (!GetElement(BCD_BOOTMGR, nElement, &value))
        return false;
    if (value.nType != PLAT_REG_SZ)
        return Check(ERROR_INVALID_DATA);
    *pObject = TextUpToNul(value.data);
    return true;
}

bool BcdControl::SetDefault(const std::wstring& strObject)
{
    return SetFixedText(BCD_ELEM_BOOTMGR_DEFAULT, strObject);
}

bool BcdControl::GetDefault(std::wstring* pObject)
{
    return GetFixedText(BCD_ELEM_BOOTMGR_DEFAULT, pObject);
}

bool BcdControl::SetResumeObject(const std::wstring& strObject)
{
    return SetFixedText(BCD_ELEM_BOOTMGR_RESUME, strObject);
}

bool BcdControl::GetResumeObject(std::wstring* pObject)
{
    return GetFixedText(BCD_ELEM_BOOTMGR_RESUME, pObject);
}

bool BcdControl::ClearBootSequence()
{
    return SetElement(BCD_BOOTMGR, BCD_ELEM_BOOTMGR_BOOT_SEQUENCE, true, PLAT_REG_MULTI_SZ,
                      std::vector<uint8_t>(BOOT_SEQUENCE_CLEARED, 0));
}

bool BcdControl::SetBootMgrDevice(const BcdPartitionId& partition)
{
    return SetElement(BCD_BOOTMGR, BCD_ELEM_DEVICE, true, PLAT_REG_BINARY, EncodePartitionDevice(partition));
}

bool BcdControl::CreateObject(uint32_t nObjectType, const std::vector<Element>& elements, BcdObjectId* pId)
{
    BcdObjectId id;
    if (!NewObjectId(&id))
        return Check(ERROR_NOT_ENOUGH_MEMORY);
    if (m_pStore->KeyExists(BcdObjectKey(id.strText)) == ERROR_SUCCESS)
        return Check(ERROR_ALREADY_EXISTS);
    if (!CreateObjectAt(id.strText, nObjectType, elements))
        return false;
    *pId = id;
    return true;
}

bool BcdControl::CreateObjectAt(const std::wstring& strObject, uint32_t nObjectType, const std::vector<Element>& elements)
{
    if (!Check(m_pStore->KeyExists(L"Objects")))
        return false;
    const std::wstring strObjectKey = BcdObjectKey(strObject);
    bool bOk = Check(m_pStore->CreateKey(strObjectKey + L"\\Description")) &&
               Check(m_pStore->CreateKey(strObjectKey + L"\\Elements"));
    for (size_t i = 0; bOk && i < elements.size(); ++i)
        bOk = Check(m_pStore->CreateKey(BcdElementKey(strObject, elements[i].nType)));
    if (bOk) {
        uint8_t type[4];
        PutLe32(type, nObjectType);
        bOk = Check(m_pStore->SetValue(strObjectKey + L"\\Description", L"Type", PLAT_REG_DWORD, type, sizeof(type)));
    }
    for (size_t i = 0; bOk && i < elements.size(); ++i) {
        const Element& e = elements[i];
        if (e.nRegType != PLAT_REG_NONE)
            bOk = Check(m_pStore->SetValue(BcdElementKey(strObject, e.nType), L"Element", e.nRegType, e.data.data(),
                                           e.data.size()));
    }
    if (!bOk) {
        // No half-made object stays behind for the boot manager to trip over.
        m_pStore->DeleteTree(strObjectKey);
        return false;
    }
    return true;
}

bool BcdControl::SetObjectResume(const std::wstring& strObject, const std::wstring& strResume)
{
    return SetElement(strObject, BCD_ELEM_RESUME_OBJECT, true, PLAT_REG_SZ, EncodeTextField(strResume, RESUME_LINK_FIELD));
}

bool BcdControl::SetObjectDevices(const std::wstring& strObject, const BcdPartitionId& partition)
{
    const std::vector<uint8_t> device = EncodePartitionDevice(partition);
    return SetElement(strObject, BCD_ELEM_DEVICE, true, PLAT_REG_BINARY, device) &&
           SetElement(strObject, BCD_ELEM_OS_DEVICE, true, PLAT_REG_BINARY, device);
}

bool BcdControl::SetRecovery(const std::wstring& strObject, const std::wstring& strRecovery)
{
    if (!Check(m_pStore->KeyExists(BcdObjectKey(strObject) + L"\\Elements")))
        return false;
    return SetElement(strObject, BCD_ELEM_RECOVERY_SEQUENCE, true, PLAT_REG_MULTI_SZ,
                      EncodeTextField(strRecovery, OBJECT_TEXT_FIELD)) &&
           SetElement(strObject, BCD_ELEM_RECOVERY_ENABLED, true, PLAT_REG_BINARY, EncodeBoolean(true));
}

int BcdControl::IsBootMgrOnVolume(const BcdPartitionId& volume)
{
    PlatHiveValue value;
    if (!GetElement(BCD_BOOTMGR, BCD_ELEM_DEVICE, &value) || value.data.size() != BCD_PARTITION_DEVICE_SIZE)
        return -1;
    return DeviceDesignates(value.data, volume) ? 1 : 0;
}

// The object's device and OS device when both read and are one value.
bool BcdControl::ReadTwinDevices(const std::wstring& strObject, std::vector<uint8_t>* pDevice)
{
    PlatHiveValue device;
    PlatHiveValue osDevice;
    if (!GetElement(strObject, BCD_ELEM_DEVICE, &device) || !GetElement(strObject, BCD_ELEM_OS_DEVICE, &osDevice))
        return false;
    if (device.data != osDevice.data)
        return false;
    *pDevice = device.data;
    return true;
}

int BcdControl::SelectDefaultOnVolume(const BcdPartitionId& volume)
{
    std::wstring strDefault;
    std::vector<uint8_t> device;
    if (GetDefault(&strDefault) && ReadTwinDevices(strDefault, &device) && DeviceDesignates(device, volume)) {
        if (!IsInDisplayOrder(strDefault))
            AddToDisplayOrder(strDefault, true);
        return 1;
    }
    std::vector<std::wstring> objects;
    if (!GetDisplayOrder(&objects))
        return -1;
    for (const std::wstring& strObject : objects) {
        if (ReadTwinDevices(strObject, &device) && DeviceDesignates(device, volume)) {
            SetDefault(strObject);
            return 1;
        }
    }
    return 0;
}

bool BcdControl::InitStoreObjects(bool bFirmware)
{
    int nWritten = 0;
    const uint8_t one[4] = {1, 0, 0, 0};
    if (Check(m_pStore->SetValue(L"Description", L"System", PLAT_REG_DWORD, one, sizeof(one))))
        ++nWritten;
    if (Check(m_pStore->SetValue(L"Description", bFirmware ? L"FirmwareModified" : L"TreatAsSystem", PLAT_REG_DWORD,
                                 one, sizeof(one))))
        ++nWritten;
    const struct {
        const wchar_t* pszObject;
        uint32_t nType;
        std::vector<Element> elements;
    } settings[] = {
        {BCD_RESUMELOADER_SETTINGS, BCD_OBJ_INHERITED_RESUME,
         {{BCD_ELEM_INHERIT, PLAT_REG_MULTI_SZ, EncodeTextField(BCD_GLOBAL_SETTINGS, INHERIT_LIST_FIELD)}}},
        {BCD_EMS_SETTINGS, BCD_OBJ_INHERITED_ANY, {{BCD_ELEM_BOOT_EMS, PLAT_REG_BINARY, EncodeBoolean(true)}}},
        {BCD_BADMEMORY_SETTINGS, BCD_OBJ_INHERITED_ANY, {}},
    };
    for (const auto& obj : settings) {
        if (m_pStore->KeyExists(BcdObjectKey(obj.pszObject)) == ERROR_SUCCESS)
            continue;
        if (CreateObjectAt(obj.pszObject, obj.nType, obj.elements))
            ++nWritten;
    }
    return nWritten > 0;
}

bool BcdControl::AfterPartitionMove(const BcdPartitionId& moved, bool bHoldsWindows, bool bIsSystem, BcdObjectId* pLoader)
{
    bool bOk = true;
    if (bHoldsWindows) {
        if (!CreateOsLoader(L"Windows", moved, pLoader))
            return false;
        BcdObjectId resume;
        if (CreateResumeObject(moved, &resume)) {
            bOk = SetObjectResume(pLoader->strText, resume.strText) && SetResumeObject(resume.strText);
        }
        bOk = SetDefault(pLoader->strText) && bOk;
        // A store without a display order gets one holding the new loader alone.
        ClearDisplayOrder();
        bOk = AddToDisplayOrder(pLoader->strText, true) && bOk;
    }
    if (bIsSystem)
        bOk = SetBootMgrDevice(moved) && bOk;
    return bOk;
}

bool BcdControl::CreateOsLoaderObject(const std::vector<uint8_t>& device, bool bBootFolder, bool bMbr,
                                      const std::vector<uint8_t>& description, BcdObjectId* pId)
{
    return CreateObject(BCD_OBJ_OS_LOADER,
                        {
                            {BCD_ELEM_DEVICE, PLAT_REG_BINARY, device},
                            {BCD_ELEM_PATH, PLAT_REG_SZ, EncodeText(WinloadPath(bMbr, bBootFolder), true)},
                            {BCD_ELEM_DESCRIPTION, PLAT_REG_SZ, description},
                            {BCD_ELEM_INHERIT, PLAT_REG_MULTI_SZ, EncodeMultiString({BCD_BOOTLOADER_SETTINGS})},
                            {BCD_ELEM_OS_DEVICE, PLAT_REG_BINARY, device},
                            {BCD_ELEM_SYSTEM_ROOT, PLAT_REG_SZ, EncodeText(L"\\windows", true)},
                            {BCD_ELEM_RESUME_OBJECT, PLAT_REG_NONE, {}},
                            {BCD_ELEM_NX, PLAT_REG_BINARY, EncodeInteger(0)},
                        },
                        pId);
}

bool BcdControl::CreateOsLoader(const std::wstring& strDescription, const BcdPartitionId& target, BcdObjectId* pId)
{
    // The description goes without its NUL here, with it in the locate loader: both as the boot manager has them.
    return CreateOsLoaderObject(EncodePartitionDevice(target), false, target.isMbr, EncodeText(strDescription, false),
                                pId);
}

bool BcdControl::CreateLocateLoader(const std::wstring& strDescription, const BcdPartitionId& imagePartition,
                                    const std::wstring& strImagePath, BcdObjectId* pId)
{
    return CreateOsLoaderObject(EncodeLocateDevice(imagePartition, strImagePath), true, imagePartition.isMbr,
                                EncodeText(strDescription, true), pId);
}

bool BcdControl::CreateResumeObject(const BcdPartitionId& target, BcdObjectId* pId)
{
    const std::vector<uint8_t> device = EncodePartitionDevice(target);
    const wchar_t* pszResume =
        target.isMbr ? L"\\windows\\system32\\winresume.exe" : L"\\windows\\system32\\winresume.efi";
    return CreateObject(BCD_OBJ_RESUME,
                        {
                            {BCD_ELEM_DEVICE, PLAT_REG_BINARY, device},
                            {BCD_ELEM_PATH, PLAT_REG_SZ, EncodeText(pszResume, true)},
                            {BCD_ELEM_DESCRIPTION, PLAT_REG_SZ, EncodeTextField(L"Windows Resume Object", DESCRIPTION_FIELD)},
                            // An inherit list is an object list, a multi-string, on every object.
                            {BCD_ELEM_INHERIT, PLAT_REG_MULTI_SZ, EncodeMultiString({BCD_RESUMELOADER_SETTINGS})},
                            {BCD_ELEM_OS_DEVICE, PLAT_REG_BINARY, device},
                            {BCD_ELEM_SYSTEM_ROOT, PLAT_REG_SZ, EncodeText(L"\\hiberfil.sys", true)},
                            {BCD_ELEM_RESUME_FLAG, PLAT_REG_BINARY, EncodeBoolean(false)},
                        },
                        pId);
}

bool BcdControl::CreateLegacyLoader(const std::wstring& strDescription, const BcdPartitionId& target,
                                    const std::wstring& strLoaderPath, BcdObjectId* pId)
{
    return CreateObject(BCD_OBJ_LEGACY_LOADER,
                        {
                            {BCD_ELEM_DEVICE, PLAT_REG_BINARY, EncodePartitionDevice(target)},
                            {BCD_ELEM_PATH, PLAT_REG_SZ, EncodeTextField(strLoaderPath, PATH_FIELD)},
                            {BCD_ELEM_DESCRIPTION, PLAT_REG_SZ, EncodeTextField(strDescription, DESCRIPTION_FIELD)},
                        },
                        pId);
}

bool BcdControl::CreateRamdiskOptionsObject(const BcdPartitionId& sdiPartition, const std::wstring& strSdiPath,
                                            BcdObjectId* pId)
{
    return CreateObject(BCD_OBJ_DEVICE_OPTIONS,
                        {
                            {BCD_ELEM_RAMDISK_SDI_DEVICE, PLAT_REG_BINARY, EncodePartitionDevice(sdiPartition)},
                            {BCD_ELEM_RAMDISK_SDI_PATH, PLAT_REG_SZ, EncodeTextField(strSdiPath, PATH_FIELD)},
                        },
                        pId);
}

bool BcdControl::CreatePeLoaderObject(BcdPeForm form, bool bBootIsMbr, const std::wstring& strDescription,
                                      const BcdPartitionId& wimPartition, const std::wstring& strWimPath,
                                      const BcdObjectId& options, BcdObjectId* pId)
{
    const std::vector<uint8_t> device = EncodeRamdiskDevice(options.guid, wimPartition, strWimPath);
    const bool bFirst = form == BcdPeForm::First;
    std::vector<Element> elements = {
        {BCD_ELEM_DEVICE, PLAT_REG_BINARY, device},
        {BCD_ELEM_PATH, PLAT_REG_SZ, EncodeText(WinloadPath(bBootIsMbr, !bFirst), true)},
        {BCD_ELEM_DESCRIPTION, PLAT_REG_SZ, EncodeTextField(strDescription, DESCRIPTION_FIELD)},
    };
    if (bFirst)
        elements.push_back({BCD_ELEM_INHERIT, PLAT_REG_MULTI_SZ, EncodeMultiString({BCD_BOOTLOADER_SETTINGS})});
    elements.push_back({BCD_ELEM_OS_DEVICE, PLAT_REG_BINARY, device});
    elements.push_back({BCD_ELEM_SYSTEM_ROOT, PLAT_REG_SZ, EncodeText(L"\\windows", true)});
    if (bFirst) {
        elements.push_back({BCD_ELEM_NX, PLAT_REG_BINARY, EncodeInteger(0)});
        elements.push_back({BCD_ELEM_WINPE, PLAT_REG_BINARY, EncodeBoolean(true)});
        elements.push_back({BCD_ELEM_PE_FLAG, PLAT_REG_BINARY, EncodeBoolean(true)});
    } else {
        elements.push_back({BCD_ELEM_DETECT_HAL, PLAT_REG_BINARY, EncodeBoolean(true)});
        elements.push_back({BCD_ELEM_WINPE, PLAT_REG_BINARY, EncodeBoolean(true)});
    }
    return CreateObject(BCD_OBJ_OS_LOADER, elements, pId);
}

bool BcdControl::ReadFlagElement(const std::wstring& strObject, uint32_t nElement)
{
    PlatHiveValue value;
    if (!GetElement(strObject, nElement, &value))
        return false;
    if (value.data.size() != 1)
        return Check(ERROR_INVALID_DATA);
    return value.data[0] == 1;
}

bool BcdControl::IsWinPeLoader(const std::wstring& strObject)
{
    return ReadFlagElement(strObject, BCD_ELEM_WINPE);
}

bool BcdControl::IsDetectHalSet(const std::wstring& strObject)
{
    return ReadFlagElement(strObject, BCD_ELEM_DETECT_HAL);
}

bool BcdControl::GetDefaultRecoveryObject(BcdObjectId* pId)
{
    std::wstring strDefault;
    PlatHiveValue value;
    if (!GetDefault(&strDefault) || !GetElement(strDefault, BCD_ELEM_RECOVERY_SEQUENCE, &value))
        return false;
    const std::vector<std::wstring> objects = DecodeMultiString(value.data);
    if (objects.empty())
        return Check(ERROR_FILE_NOT_FOUND);
    BcdObjectId id;
    id.strText = objects.front();
    if (!ParseObjectIdText(&id))
        return Check(ERROR_INVALID_DATA);
    *pId = id;
    return true;
}

bool BcdControl::ElementsExist(const std::wstring& strObject, const std::vector<uint32_t>& elements)
{
    for (uint32_t nElement : elements)
        if (!Check(m_pStore->KeyExists(BcdElementKey(strObject, nElement))))
            return false;
    return true;
}

bool BcdControl::RepointLoaderToPartition(const std::wstring& strObject, const BcdRepointRequest& request)
{
    // All three keys first: a loader is never left half repointed for want of one.
    if (!ElementsExist(strObject, {BCD_ELEM_DEVICE, BCD_ELEM_OS_DEVICE, BCD_ELEM_PATH}))
        return false;
    const std::vector<uint8_t> device = EncodePartitionDevice(request.target);
    return SetElement(strObject, BCD_ELEM_DEVICE, false, PLAT_REG_BINARY, device) &&
           SetElement(strObject, BCD_ELEM_OS_DEVICE, false, PLAT_REG_BINARY, device) &&
           SetElement(strObject, BCD_ELEM_PATH, false, PLAT_REG_SZ,
                      EncodeText(RepointWinloadPath(request.bBootIsMbr), false));
}

bool BcdControl::RepointLoaderToRamdisk(const std::wstring& strObject, const BcdRepointRequest& request,
                                        BcdObjectId* pOptions)
{
    if (!ElementsExist(strObject, {BCD_ELEM_DEVICE, BCD_ELEM_OS_DEVICE, BCD_ELEM_PATH}))
        return false;
    BcdObjectId options;
    if (!CreateRamdiskOptionsObject(request.sdiPartition, request.strSdiPath, &options))
        return false;
    const std::vector<uint8_t> device = EncodeRamdiskDevice(options.guid, request.target, request.strFilePath);
    if (!SetElement(strObject, BCD_ELEM_DEVICE, false, PLAT_REG_BINARY, device)) {
        // No loader names the new options object yet.
        const LONG nErr = m_nLastError;
        m_pStore->DeleteTree(BcdObjectKey(options.strText));
        return Check(nErr);
    }
    if (pOptions)
        *pOptions = options;
    return SetElement(strObject, BCD_ELEM_OS_DEVICE, false, PLAT_REG_BINARY, device) &&
           SetElement(strObject, BCD_ELEM_PATH, false, PLAT_REG_SZ,
                      EncodeTextField(RepointWinloadPath(request.bBootIsMbr), PATH_FIELD));
}

bool BcdControl::ReadRamdiskSource(const std::wstring& strObject, BcdRamdiskSource* pSource)
{
    PlatHiveValue value;
    if (!GetElement(strObject, BCD_ELEM_DEVICE, &value))
        return false;
    uint8_t optionsGuid[16];
    BcdRamdiskSource source;
    if (!DecodeRamdiskDevice(value.data, optionsGuid, &source.wimPartition, &source.strWimPath))
        return Check(ERROR_INVALID_DATA);
    if (!ReadRamdiskOptions(GuidToBracedText(optionsGuid), &source))
        return false;
    *pSource = source;
    return true;
}

bool BcdControl::ReadRamdiskOptions(const std::wstring& strOptions, BcdRamdiskSource* pSource)
{
    PlatHiveValue device;
    PlatHiveValue path;
    if (!GetElement(strOptions, BCD_ELEM_RAMDISK_SDI_DEVICE, &device) ||
        !GetElement(strOptions, BCD_ELEM_RAMDISK_SDI_PATH, &path))
        return false;
    BcdPartitionId partition;
    if (!DecodePartitionDevice(device.data, &partition))
        return Check(ERROR_INVALID_DATA);
    pSource->sdiPartition = partition;
    pSource->strSdiPath = TextUpToNul(path.data);
    return true;
}

bool BcdControl::RepointDefaultEntry(const BcdRepointRequest& request)
{
    std::wstring strDefault;
    PlatHiveValue type;
    if (!GetDefault(&strDefault) ||
        !Check(m_pStore->GetValue(BcdObjectKey(strDefault) + L"\\Description", L"Type", &type)))
        return false;
    if (type.nType != PLAT_REG_DWORD || type.data.size() != 4)
        return Check(ERROR_INVALID_DATA);
    switch (GetLe32(type.data.data())) {
    case BCD_OBJ_OS_LOADER:
        if (!IsDetectHalSet(strDefault))
            return RepointLoaderToPartition(strDefault, request);
        if (IsWinPeLoader(strDefault))
            return RepointLoaderToRamdisk(strDefault, request);
        return true;
    case BCD_OBJ_LEGACY_LOADER:
    case BCD_OBJ_BOOT_SECTOR:
        return true;
    default:
        return Check(ERROR_INVALID_DATA);
    }
}

bool BcdControl::RepointRecoveryToRamdisk(const BcdRepointRequest& request)
{
    BcdObjectId recovery;
    return GetDefaultRecoveryObject(&recovery) && RepointLoaderToRamdisk(recovery.strText, request);
}

bool BcdControl::GetRecoverySource(BcdRamdiskSource* pSource)
{
    BcdObjectId recovery;
    return GetDefaultRecoveryObject(&recovery) && ReadRamdiskSource(recovery.strText, pSource);
}

bool BcdControl::GetRecoveryDevice(BcdPartitionId* pPartition)
{
    BcdObjectId recovery;
    PlatHiveValue value;
    if (!GetDefaultRecoveryObject(&recovery) || !GetElement(recovery.strText, BCD_ELEM_DEVICE, &value))
        return false;
    uint8_t optionsGuid[16];
    std::wstring strWimPath;
    return DecodeRamdiskDevice(value.data, optionsGuid, pPartition, &strWimPath) ? true : Check(ERROR_INVALID_DATA);
}

}  // namespace NQBASE_STATIC
