#include "boot/bcdhive.h"

#include <cwctype>

#include "baselib/bcdcontrol.h"
#include "ondisk/guidtext.h"
#include "ondisk/utf16le.h"

#ifdef _WIN32
#include "baselib/regkeyctl.h"
#include "platform/plainfile.h"
#endif

using NQBASE_STATIC::BcdControl;
using NQBASE_STATIC::BcdObjectId;
using NQBASE_STATIC::BcdPartitionId;

const wchar_t* const BCD_RAMDISK_SYSTEM_ROOT = L"\\Windows";

namespace {

bool SameIdText(const std::wstring& a, const std::wstring& b)
{
    return NQBASE_STATIC::SameTextIgnoringCase(a, b);
}

bool IsBracedId(const std::wstring& strId)
{
    uint8_t guid[16];
    return GuidFromBracedText(strId, guid);
}

std::wstring TextValue(const std::vector<uint8_t>& data)
{
    std::wstring str = Utf16LeDecode(data.data(), data.size());
    const size_t nNul = str.find(L'\0');
    if (nNul != std::wstring::npos)
        str.resize(nNul);
    return str;
}

void PutRamdiskTailCount(std::vector<uint8_t>* pDevice)
{
    constexpr size_t kTailStart = 36;
    constexpr size_t kTailCountAt = 44;
    const uint32_t n = static_cast<uint32_t>(pDevice->size() - kTailStart);
    for (size_t i = 0; i < 4; ++i)
        (*pDevice)[kTailCountAt + i] = static_cast<uint8_t>(n >> (8 * i));
}

std::wstring HiveObjectKey(const std::wstring& strId)
{
    return L"Objects\\" + strId;
}

std::wstring HiveElementKey(const std::wstring& strId, uint32_t nElement)
{
    wchar_t sz[9];
    swprintf(sz, 9, L"%08x", static_cast<unsigned>(nElement));
    return HiveObjectKey(strId) + L"\\Elements\\" + sz;
}

}  // namespace

bool PickStoreFromHivelist(const std::vector<std::wstring>& names, const std::vector<std::wstring>& files,
                           std::wstring* pStoreKey, std::wstring* pFile)
{
    pStoreKey->clear();
    pFile->clear();
    for (size_t i = 0; i < names.size() && i < files.size(); ++i) {
        const std::wstring& strFile = files[i];
        const size_t nSlash = strFile.find_last_of(L"\\/");
        const std::wstring strName = nSlash == std::wstring::npos ? strFile : strFile.substr(nSlash + 1);
        if (!SameIdText(strName, L"BCD"))
            continue;
        const std::wstring& strPath = names[i];
        const size_t nLast = strPath.rfind(L'\\');
        if (nLast == std::wstring::npos || nLast == 0 || nLast + 1 == strPath.size())
            return false;
        *pStoreKey = strPath.substr(nLast + 1);
        *pFile = strFile;
        return true;
    }
    return false;
}

std::vector<std::wstring> SystemStoreCandidates(const std::wstring& strSystemPartition)
{
    const std::wstring strPrefix = L"\\Device\\";
    if (strSystemPartition.size() <= strPrefix.size() || !SameIdText(strSystemPartition.substr(0, strPrefix.size()), strPrefix))
        return {};
    const std::wstring strRest = strSystemPartition.substr(strPrefix.size());
    // The device is named by itself, never by a path a caller could steer elsewhere.
    if (strRest.find_first_of(L"\\/:") != std::wstring::npos || strRest.find(L"..") != std::wstring::npos)
        return {};
    const std::wstring strRoot = L"\\\\.\\" + strRest;
    return {strRoot + L"\\Boot\\BCD", strRoot + L"\\EFI\\Microsoft\\Boot\\BCD"};
}

bool BcdHiveControl::Check(LONG nErr)
{
    if (nErr != ERROR_SUCCESS) {
        m_nLastError = nErr;
        return false;
    }
    return true;
}

bool BcdHiveControl::Refuse(LONG nErr)
{
    m_nLastError = nErr;
    return false;
}

bool BcdHiveControl::ListObjects(std::vector<std::wstring>* pIds)
{
    pIds->clear();
    return Check(m_pStore->ListSubkeys(L"Objects", pIds));
}

bool BcdHiveControl::FindObjectKey(const std::wstring& strId, std::wstring* pKey)
{
    if (!IsBracedId(strId))
        return Refuse(ERROR_INVALID_PARAMETER);
    std::vector<std::wstring> ids;
    if (!ListObjects(&ids))
        return false;
    for (const std::wstring& str : ids) {
        if (SameIdText(str, strId)) {
            *pKey = str;
            return true;
        }
    }
    return Refuse(ERROR_FILE_NOT_FOUND);
}

bool BcdHiveControl::ObjectExists(const std::wstring& strId)
{
    std::wstring strKey;
    return FindObjectKey(strId, &strKey);
}

bool BcdHiveControl::FindObjectByDescription(const std::wstring& strDescription, std::wstring* pId)
{
    std::vector<std::wstring> ids;
    if (!ListObjects(&ids))
        return false;
    for (const std::wstring& str : ids) {
        PlatHiveValue value;
        if (!IsBracedId(str) ||
            m_pStore->GetValue(HiveElementKey(str, NQBASE_STATIC::BCD_ELEM_DESCRIPTION), L"Element", &value) !=
                ERROR_SUCCESS ||
            value.nType != PLAT_REG_SZ)
            continue;
        if (TextValue(value.data) == strDescription) {
            *pId = str;
            return true;
        }
    }
    return Refuse(ERROR_FILE_NOT_FOUND);
}

bool BcdHiveControl::CreateRamdiskOptions(const BcdPartitionId& sdiPartition, const std::wstring& strSdiPath,
                                          BcdObjectId* pOptions)
{
    using namespace NQBASE_STATIC;
    BcdControl bcd(m_pStore);
    const bool bOk = bcd.CreateObject(BCD_OBJ_DEVICE_OPTIONS,
                                      {
                                          {BCD_ELEM_RAMDISK_SDI_DEVICE, PLAT_REG_BINARY, EncodePartitionDevice(sdiPartition)},
                                          {BCD_ELEM_RAMDISK_SDI_PATH, PLAT_REG_SZ, EncodeText(strSdiPath, true)},
                                      },
                                      pOptions);
    return bOk || Refuse(bcd.LastError());
}

bool BcdHiveControl::CreateRamdiskLoader(const BcdPartitionId& wimPartition, const std::wstring& strWimPath,
                                         const std::wstring& strDescription, const BcdObjectId& options,
                                         BcdObjectId* pLoader)
{
    using namespace NQBASE_STATIC;
    if (!ObjectExists(options.strText))
        return false;
    std::vector<uint8_t> device = EncodeRamdiskDevice(options.guid, wimPartition, strWimPath);
    // This entry's device also counts the bytes from its block kind's field on (offset 36) at offset 44.
    PutRamdiskTailCount(&device);
    BcdControl bcd(m_pStore);
    const bool bOk = bcd.CreateObject(BCD_OBJ_OS_LOADER,
                                      {
                                          {BCD_ELEM_DEVICE, PLAT_REG_BINARY, device},
                                          {BCD_ELEM_DESCRIPTION, PLAT_REG_SZ, EncodeText(strDescription, true)},
                                          {BCD_ELEM_OS_DEVICE, PLAT_REG_BINARY, device},
                                          {BCD_ELEM_SYSTEM_ROOT, PLAT_REG_SZ, EncodeText(BCD_RAMDISK_SYSTEM_ROOT, true)},
                                          {BCD_ELEM_DETECT_HAL, PLAT_REG_BINARY, EncodeBoolean(true)},
                                          {BCD_ELEM_WINPE, PLAT_REG_BINARY, EncodeBoolean(true)},
                                      },
                                      pLoader);
    return bOk || Refuse(bcd.LastError());
}

bool BcdHiveControl::SetBootSequence(const std::wstring& strId)
{
    using namespace NQBASE_STATIC;
    if (!IsBracedId(strId))
        return Refuse(ERROR_INVALID_PARAMETER);
    std::wstring strBootMgr;
    if (!FindObjectKey(BCD_BOOTMGR, &strBootMgr) || !Check(m_pStore->KeyExists(HiveObjectKey(strBootMgr) + L"\\Elements")))
        return false;
    const std::wstring strKey = HiveElementKey(strBootMgr, BCD_ELEM_BOOTMGR_BOOT_SEQUENCE);
    const std::vector<uint8_t> value = EncodeMultiString({strId});
    return Check(m_pStore->CreateKey(strKey)) &&
           Check(m_pStore->SetValue(strKey, L"Element", PLAT_REG_MULTI_SZ, value.data(), value.size()));
}

bool BcdHiveControl::AddToDisplayOrder(const std::wstring& strId)
{
    using namespace NQBASE_STATIC;
    if (!IsBracedId(strId))
        return Refuse(ERROR_INVALID_PARAMETER);
    std::wstring strBootMgr;
    if (!FindObjectKey(BCD_BOOTMGR, &strBootMgr))
        return false;
    const std::wstring strKey = HiveElementKey(strBootMgr, BCD_ELEM_BOOTMGR_DISPLAY_ORDER);
    PlatHiveValue value;
    if (!Check(m_pStore->GetValue(strKey, L"Element", &value)))
        return false;
    if (value.nType != PLAT_REG_MULTI_SZ)
        return Refuse(ERROR_INVALID_DATA);
    std::vector<std::wstring> ids = DecodeMultiString(value.data);
    for (const std::wstring& str : ids) {
        if (SameIdText(str, strId))
            return true;
    }
    ids.push_back(strId);
    const std::vector<uint8_t> data = EncodeMultiString(ids);
    return Check(m_pStore->SetValue(strKey, L"Element", PLAT_REG_MULTI_SZ, data.data(), data.size()));
}

bool BcdHiveControl::GetLoaderOptionsId(const std::wstring& strLoader, std::wstring* pOptions)
{
    using namespace NQBASE_STATIC;
    std::wstring strKey;
    if (!FindObjectKey(strLoader, &strKey))
        return false;
    PlatHiveValue value;
    if (!Check(m_pStore->GetValue(HiveElementKey(strKey, BCD_ELEM_DEVICE), L"Element", &value)))
        return false;
    if (value.data.size() < 16)
        return Refuse(ERROR_INVALID_DATA);
    return FindObjectKey(GuidToBracedText(value.data.data()), pOptions);
}

bool BcdHiveControl::DeleteLoader(const std::wstring& strLoader)
{
    std::wstring strKey;
    if (!FindObjectKey(strLoader, &strKey))
        return false;
    std::wstring strOptions;
    if (GetLoaderOptionsId(strKey, &strOptions) && !SameIdText(strOptions, strKey) &&
        !Check(m_pStore->DeleteTree(HiveObjectKey(strOptions))))
        return false;
    return Check(m_pStore->DeleteTree(HiveObjectKey(strKey)));
}

#ifdef _WIN32

bool FindLoadedStore(std::wstring* pStoreKey, std::wstring* pFile)
{
    pStoreKey->clear();
    pFile->clear();
    NQBASE_STATIC::RegKeyControl key;
    if (!key.OpenKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\hivelist", true))
        return false;
    std::vector<std::wstring> names;
    std::vector<std::wstring> files;
    const bool bRead = key.EnumStringValues(&names, &files);
    key.CloseKey(false);
    return bRead && PickStoreFromHivelist(names, files, pStoreKey, pFile);
}

LONG OpenSystemStore(std::unique_ptr<IPlatHive>* pStore)
{
    std::wstring strKey;
    std::wstring strFile;
    if (FindLoadedStore(&strKey, &strFile) && strFile.size() > 8)
        return PlatOpenLiveTree(strKey, true, pStore);
    NQBASE_STATIC::RegKeyControl setup;
    std::wstring strPartition;
    if (!setup.OpenKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\Setup", true))
        return ERROR_FILE_NOT_FOUND;
    const bool bRead = setup.GetString(L"SystemPartition", &strPartition);
    setup.CloseKey(false);
    if (!bRead)
        return ERROR_FILE_NOT_FOUND;
    for (const std::wstring& strPath : SystemStoreCandidates(strPartition)) {
        if (PlatPathExists(strPath))
            return PlatOpenHiveFile(strPath, true, pStore);
    }
    return ERROR_FILE_NOT_FOUND;
}

#endif
