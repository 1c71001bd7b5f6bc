// The BCD builders over a tree of the live registry (the Windows backend of
// the hive layer) under Wine, on a key of the test prefix.
#include "baselib/bcdcontrol.h"

#include <windows.h>

#include <gtest/gtest.h>

using namespace NQBASE_STATIC;

namespace {

class LiveStore {
public:
    LiveStore()
    {
        m_strRoot = L"SOFTWARE\\ZeltrixBcdTest" + std::to_wstring(::GetCurrentProcessId());
        HKEY h = nullptr;
        // A store with the boot manager object and nothing else.
        const std::wstring strObjects = m_strRoot + L"\\Objects\\" + BCD_BOOTMGR + L"\\Elements";
        EXPECT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, strObjects.c_str(), 0, nullptr, 0,
                                                   KEY_ALL_ACCESS, nullptr, &h, nullptr));
        ::RegCloseKey(h);
        EXPECT_EQ(static_cast<LONG>(ERROR_SUCCESS), PlatOpenLiveTree(m_strRoot, true, &m_pHive));
    }
    ~LiveStore()
    {
        m_pHive.reset();
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_strRoot.c_str());
    }
    IPlatHive* Hive() { return m_pHive.get(); }

private:
    std::wstring m_strRoot;
    std::unique_ptr<IPlatHive> m_pHive;
};

TEST(BcdLive, OsLoaderAndDisplayOrderOnTheLiveRegistry)
{
    LiveStore store;
    ASSERT_TRUE(store.Hive());
    BcdControl bcd(store.Hive());
    BcdPartitionId id;
    id.isMbr = true;
    id.nByteOffset = 1024 * 1024;
    id.nSignature = 0x12345678;
    BcdObjectId loader;
    ASSERT_TRUE(bcd.AfterPartitionMove(id, true, true, &loader));

    const struct {
        uint32_t nElement;
        uint32_t nType;
        size_t nLen;
    } rows[] = {
        {BCD_ELEM_DEVICE, PLAT_REG_BINARY, 88},     {BCD_ELEM_PATH, PLAT_REG_SZ, 60},
        {BCD_ELEM_DESCRIPTION, PLAT_REG_SZ, 14},    {BCD_ELEM_INHERIT, PLAT_REG_MULTI_SZ, 80},
        {BCD_ELEM_OS_DEVICE, PLAT_REG_BINARY, 88},  {BCD_ELEM_SYSTEM_ROOT, PLAT_REG_SZ, 18},
        {BCD_ELEM_RESUME_OBJECT, PLAT_REG_SZ, 256}, {BCD_ELEM_NX, PLAT_REG_BINARY, 8},
    };
    for (const auto& r : rows) {
        PlatHiveValue v;
        ASSERT_TRUE(bcd.GetElement(loader.strText, r.nElement, &v)) << std::hex << r.nElement;
        EXPECT_EQ(r.nType, v.nType) << std::hex << r.nElement;
        // Wine's registry adds the NUL that a text value written without one
        // lacks (the description); the exact 14 bytes are judged in the linux build.
        if (r.nElement == BCD_ELEM_DESCRIPTION) {
            EXPECT_TRUE(v.data.size() == 14 || v.data.size() == 16) << v.data.size();
        } else {
            EXPECT_EQ(r.nLen, v.data.size()) << std::hex << r.nElement;
        }
    }
    std::vector<std::wstring> order;
    ASSERT_TRUE(bcd.GetDisplayOrder(&order));
    EXPECT_EQ(std::vector<std::wstring>{loader.strText}, order);
    EXPECT_EQ(1, bcd.IsBootMgrOnVolume(id));
    EXPECT_TRUE(bcd.InitStoreObjects(false));
}

}  // namespace
