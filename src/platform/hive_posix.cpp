// Hive files through libhivex (linux build).
#include "platform/hive.h"
#include "platform/image/imagestate.h"

#include <fcntl.h>
#include <hivex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <set>
#include <vector>

#include "ondisk/hivefmt.h"
#include "platform/textconv.h"

namespace {

// Deeper trees than this are taken for damage (a loop of sub-key lists).
constexpr int MAX_KEY_DEPTH = 512;

LONG ErrnoToCode(int nErr)
{
    switch (nErr) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    default:
        return ERROR_BADDB;
    }
}

// Splits "A\B\C" into its parts; false for an empty part ("A\\B", "\A").
bool SplitPath(const std::wstring& strKey, std::vector<std::string>* pParts)
{
    pParts->clear();
    if (strKey.empty())
        return true;
    size_t nStart = 0;
    for (;;) {
        const size_t nEnd = strKey.find(L'\\', nStart);
        const std::wstring strPart = strKey.substr(nStart, nEnd == std::wstring::npos ? std::wstring::npos : nEnd - nStart);
        if (strPart.empty())
            return false;
        pParts->push_back(PlatWideToUtf8(strPart));
        if (nEnd == std::wstring::npos)
            return true;
        nStart = nEnd + 1;
    }
}

bool ReadWholeFile(const std::string& strPath, std::vector<uint8_t>* pBytes, LONG* pErr)
{
    FILE* f = std::fopen(strPath.c_str(), "rb");
    if (!f) {
        *pErr = ErrnoToCode(errno);
        return false;
    }
    uint8_t buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        pBytes->insert(pBytes->end(), buf, buf + n);
    const bool bOk = !std::ferror(f);
    std::fclose(f);
    if (!bOk)
        *pErr = ERROR_READ_FAULT;
    return bOk;
}

bool SyncPath(const std::string& strPath, int nFlags)
{
    const int fd = ::open(strPath.c_str(), nFlags);
    if (fd < 0)
        return false;
    const bool bOk = ::fsync(fd) == 0;
    ::close(fd);
    return bOk;
}

// Value names compare without regard to case, as the registry compares them.
bool HiveNamesEqual(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    }
    return true;
}

class CHivexHive final : public IPlatHive {
public:
    CHivexHive(hive_h* h, std::string strPath, bool bWrite) : m_h(h), m_strPath(std::move(strPath)), m_bWrite(bWrite) {}
    ~CHivexHive() override { hivex_close(m_h); }

    // Every key and value reachable from the root, each key once, at a
    // bounded depth: damage that the frame checks cannot see (a sub-key list
    // that points back up, a value past its cell) is found here, at open.
    bool WalkIsSound()
    {
        std::set<hive_node_h> seen;
        return WalkNode(hivex_root(m_h), 0, &seen);
    }

    LONG KeyExists(const std::wstring& strKey) override
    {
        hive_node_h node = 0;
        return Find(strKey, &node);
    }

    LONG ListSubkeys(const std::wstring& strKey, std::vector<std::wstring>* pNames) override
    {
        hive_node_h node = 0;
        LONG nErr = Find(strKey, &node);
        if (nErr != ERROR_SUCCESS)
            return nErr;
        errno = 0;
        hive_node_h* pChildren = hivex_node_children(m_h, node);
        if (!pChildren)
            return ErrnoToCode(errno);
        pNames->clear();
        for (size_t i = 0; pChildren[i] != 0; ++i) {
            char* pszName = hivex_node_name(m_h, pChildren[i]);
            if (!pszName) {
                std::free(pChildren);
                return ERROR_BADDB;
            }
            pNames->push_back(PlatNarrowToWide(pszName));
            std::free(pszName);
        }
        std::free(pChildren);
        return ERROR_SUCCESS;
    }

    LONG ListValues(const std::wstring& strKey, std::vector<PlatHiveValue>* pValues) override
    {
        hive_node_h node = 0;
        LONG nErr = Find(strKey, &node);
        if (nErr != ERROR_SUCCESS)
            return nErr;
        errno = 0;
        hive_value_h* pVals = hivex_node_values(m_h, node);
        if (!pVals)
            return ErrnoToCode(errno);
        pValues->clear();
        for (size_t i = 0; pVals[i] != 0; ++i) {
            PlatHiveValue value;
            if (!ReadValue(pVals[i], &value)) {
                std::free(pVals);
                return ERROR_BADDB;
            }
            pValues->push_back(std::move(value));
        }
        std::free(pVals);
        return ERROR_SUCCESS;
    }

    LONG GetValue(const std::wstring& strKey, const std::wstring& strName, PlatHiveValue* pValue) override
    {
        hive_node_h node = 0;
        LONG nErr = Find(strKey, &node);
        if (nErr != ERROR_SUCCESS)
            return nErr;
        errno = 0;
        const hive_value_h val = hivex_node_get_value(m_h, node, PlatWideToUtf8(strName).c_str());
        if (val == 0)
            return errno == 0 ? ERROR_FILE_NOT_FOUND : ErrnoToCode(errno);
        return ReadValue(val, pValue) ? ERROR_SUCCESS : ERROR_BADDB;
    }

    LONG SetValue(const std::wstring& strKey, const std::wstring& strName, uint32_t nType, const void* pData,
                  size_t nLen) override
    {
        if (!m_bWrite)
            return ERROR_ACCESS_DENIED;
        hive_node_h node = 0;
        LONG nErr = Find(strKey, &node);
        if (nErr != ERROR_SUCCESS)
            return nErr;
        std::string strUtf8 = PlatWideToUtf8(strName);
        std::vector<char> data(static_cast<const char*>(pData), static_cast<const char*>(pData) + nLen);
        hive_set_value v;
        v.key = strUtf8.data();
        static_assert(sizeof(v.t) == sizeof(nType));
        std::memcpy(&v.t, &nType, sizeof(nType));
        v.len = nLen;
        v.value = data.data();
        return hivex_node_set_value(m_h, node, &v, 0) == 0 ? ERROR_SUCCESS : ErrnoToCode(errno);
    }

    LONG DeleteValue(const std::wstring& strKey, const std::wstring& strName) override
    {
        if (!m_bWrite)
            return ERROR_ACCESS_DENIED;
        std::vector<PlatHiveValue> values;
        LONG nErr = ListValues(strKey, &values);
        if (nErr != ERROR_SUCCESS)
            return nErr;
        hive_node_h node = 0;
        nErr = Find(strKey, &node);
        if (nErr != ERROR_SUCCESS)
            return nErr;
        // hivex sets a key's values as one list: the others are set again as they were.
        std::vector<std::string> names;
        std::vector<PlatHiveValue> kept;
        for (PlatHiveValue& value : values) {
            if (!HiveNamesEqual(value.strName, strName)) {
                names.push_back(PlatWideToUtf8(value.strName));
                kept.push_back(std::move(value));
            }
        }
        if (kept.size() == values.size())
            return ERROR_SUCCESS;
        std::vector<hive_set_value> set(kept.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            set[i].key = names[i].data();
            std::memcpy(&set[i].t, &kept[i].nType, sizeof(kept[i].nType));
            set[i].len = kept[i].data.size();
            set[i].value = reinterpret_cast<char*>(kept[i].data.data());
        }
        return hivex_node_set_values(m_h, node, set.size(), set.data(), 0) == 0 ? ERROR_SUCCESS : ErrnoToCode(errno);
    }

    LONG CreateKey(const std::wstring& strKey) override
    {
        if (!m_bWrite)
            return ERROR_ACCESS_DENIED;
        std::vector<std::string> parts;
        if (!SplitPath(strKey, &parts))
            return ERROR_INVALID_PARAMETER;
        hive_node_h node = hivex_root(m_h);
        for (const std::string& strPart : parts) {
            errno = 0;
            hive_node_h child = hivex_node_get_child(m_h, node, strPart.c_str());
            if (child == 0 && errno != 0)
                return ErrnoToCode(errno);
            if (child == 0) {
                child = hivex_node_add_child(m_h, node, strPart.c_str());
                if (child == 0)
                    return ErrnoToCode(errno);
            }
            node = child;
        }
        return ERROR_SUCCESS;
    }

    LONG DeleteTree(const std::wstring& strKey) override
    {
        if (!m_bWrite)
            return ERROR_ACCESS_DENIED;
        if (strKey.empty())
            return ERROR_INVALID_PARAMETER;
        hive_node_h node = 0;
        LONG nErr = Find(strKey, &node);
        if (nErr != ERROR_SUCCESS)
            return nErr;
        return hivex_node_delete_child(m_h, node) == 0 ? ERROR_SUCCESS : ErrnoToCode(errno);
    }

    LONG Commit() override
    {
        if (!m_bWrite)
            return ERROR_ACCESS_DENIED;
        // The whole hive goes to a new file first: a cut leaves the old one as it was.
        const std::string strNew = m_strPath + ".zxnew";
        ImageCutPoint("hive", PlatNarrowToWide(strNew), 0, 0);
        if (hivex_commit(m_h, strNew.c_str(), 0) != 0 || !SyncPath(strNew, O_RDONLY)) {
            ::unlink(strNew.c_str());
            return ERROR_CANTWRITE;
        }
        ImageCutPoint("rename", PlatNarrowToWide(m_strPath), 0, 0);
        if (::rename(strNew.c_str(), m_strPath.c_str()) != 0) {
            ::unlink(strNew.c_str());
            return ERROR_CANTWRITE;
        }
        const size_t nSlash = m_strPath.rfind('/');
        SyncPath(nSlash == std::string::npos ? "." : m_strPath.substr(0, nSlash + 1), O_RDONLY | O_DIRECTORY);
        return ERROR_SUCCESS;
    }

private:
    LONG Find(const std::wstring& strKey, hive_node_h* pNode)
    {
        std::vector<std::string> parts;
        if (!SplitPath(strKey, &parts))
            return ERROR_INVALID_PARAMETER;
        hive_node_h node = hivex_root(m_h);
        for (const std::string& strPart : parts) {
            errno = 0;
            node = hivex_node_get_child(m_h, node, strPart.c_str());
            if (node == 0)
                return errno == 0 ? ERROR_FILE_NOT_FOUND : ErrnoToCode(errno);
        }
        *pNode = node;
        return ERROR_SUCCESS;
    }

    bool ReadValue(hive_value_h val, PlatHiveValue* pValue)
    {
        char* pszKey = hivex_value_key(m_h, val);
        if (!pszKey)
            return false;
        pValue->strName = PlatNarrowToWide(pszKey);
        std::free(pszKey);
        hive_type t = hive_t_none;
        size_t nLen = 0;
        char* pData = hivex_value_value(m_h, val, &t, &nLen);
        if (!pData)
            return false;
        // A damaged hive may hold any number here: it is read as a number, never as the library's enum.
        uint32_t nType = 0;
        static_assert(sizeof(t) == sizeof(nType));
        std::memcpy(&nType, &t, sizeof(nType));
        pValue->nType = nType;
        pValue->data.assign(reinterpret_cast<uint8_t*>(pData), reinterpret_cast<uint8_t*>(pData) + nLen);
        std::free(pData);
        return true;
    }

    bool WalkNode(hive_node_h node, int nDepth, std::set<hive_node_h>* pSeen)
    {
        if (node == 0 || nDepth > MAX_KEY_DEPTH || !pSeen->insert(node).second)
            return false;
        char* pszName = hivex_node_name(m_h, node);
        if (!pszName)
            return false;
        std::free(pszName);
        hive_value_h* pVals = hivex_node_values(m_h, node);
        if (!pVals)
            return false;
        bool bOk = true;
        for (size_t i = 0; bOk && pVals[i] != 0; ++i) {
            PlatHiveValue value;
            bOk = ReadValue(pVals[i], &value);
        }
        std::free(pVals);
        if (!bOk)
            return false;
        hive_node_h* pChildren = hivex_node_children(m_h, node);
        if (!pChildren)
            return false;
        for (size_t i = 0; bOk && pChildren[i] != 0; ++i)
            bOk = WalkNode(pChildren[i], nDepth + 1, pSeen);
        std::free(pChildren);
        return bOk;
    }

    hive_h* m_h;
    std::string m_strPath;
    bool m_bWrite;
};

}  // namespace

LONG PlatOpenHiveFile(const std::wstring& strPath, bool bWrite, std::unique_ptr<IPlatHive>* pHive)
{
    pHive->reset();
    const std::string strNarrow = PlatWideToNarrow(strPath);
    std::vector<uint8_t> bytes;
    LONG nErr = ERROR_SUCCESS;
    if (!ReadWholeFile(strNarrow, &bytes, &nErr))
        return nErr;
    if (CheckHiveLayout(bytes.data(), bytes.size()) != HiveLayoutFault::None)
        return ERROR_BADDB;
    errno = 0;
    hive_h* h = hivex_open(strNarrow.c_str(), bWrite ? HIVEX_OPEN_WRITE : 0);
    if (!h)
        return errno == ENOENT || errno == EACCES ? ErrnoToCode(errno) : ERROR_BADDB;
    auto pOpen = std::make_unique<CHivexHive>(h, strNarrow, bWrite);
    if (!pOpen->WalkIsSound())
        return ERROR_BADDB;
    *pHive = std::move(pOpen);
    return ERROR_SUCCESS;
}
