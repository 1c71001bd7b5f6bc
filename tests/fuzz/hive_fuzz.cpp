// libFuzzer target for the hive layer's open (linux backend): a damaged or
// cut hive must be refused with a code or opened and used safely, never a
// crash. An input that starts with "regf" is taken as a whole file; any other
// input is a list of byte changes (2-byte offset, value) to an empty hive of
// our generator with one key and value added, its checksum kept right, so
// the changes reach the cells.
//
// To fuzz: build/linux/bin/fuzz_hive <corpus folder>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hivegen.h"
#include "ondisk/hivefmt.h"
#include "ondisk/lebytes.h"
#include "platform/hive.h"

namespace {

std::string FuzzPath()
{
    return "/tmp/zx-fuzz-hive-" + std::to_string(::getpid()) + ".hive";
}

// The empty hive with one key holding one value, made once through the layer itself.
const std::vector<uint8_t>& Base()
{
    static const std::vector<uint8_t> s_base = [] {
        const std::string strPath = FuzzPath();
        zxtest::MakeEmptyHive(strPath);
        {
            std::unique_ptr<IPlatHive> pHive;
            if (PlatOpenHiveFile(std::wstring(strPath.begin(), strPath.end()), true, &pHive) == ERROR_SUCCESS) {
                const uint8_t b[3] = {1, 2, 3};
                pHive->CreateKey(L"Objects\\{a}\\Elements\\11000001");
                pHive->SetValue(L"Objects\\{a}\\Elements\\11000001", L"Element", PLAT_REG_BINARY, b, sizeof(b));
                pHive->Commit();
            }
        }
        std::ifstream in(strPath, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    return s_base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    std::vector<uint8_t> file;
    if (nSize >= 4 && std::memcmp(pData, "regf", 4) == 0) {
        file.assign(pData, pData + nSize);
    } else {
        file = Base();
        for (size_t i = 0; i + 3 <= nSize && !file.empty(); i += 3)
            file[GetLe16(pData + i) % file.size()] = pData[i + 2];
        if (file.size() >= HIVE_BASE_BLOCK_SIZE)
            PutLe32(&file[HIVE_BB_CHECKSUM], HiveBaseBlockChecksum(file.data()));
    }
    const std::string strPath = FuzzPath();
    {
        std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    std::unique_ptr<IPlatHive> pHive;
    if (PlatOpenHiveFile(std::wstring(strPath.begin(), strPath.end()), true, &pHive) == ERROR_SUCCESS) {
        std::vector<std::wstring> names;
        std::vector<PlatHiveValue> values;
        pHive->ListSubkeys(L"", &names);
        if (!names.empty()) {
            pHive->ListValues(names[0], &values);
            pHive->DeleteTree(names[0]);
        }
        const uint8_t b = 1;
        pHive->CreateKey(L"New\\Key");
        pHive->SetValue(L"New\\Key", L"v", PLAT_REG_BINARY, &b, 1);
        pHive->Commit();
    }
    ::unlink(strPath.c_str());
    return 0;
}
