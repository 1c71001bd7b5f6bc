// An in-memory volume for tests: folders and files with every attribute, a
// capacity (writes beyond it fail with the disk-full error after writing
// what fits), and injectable faults: a write or read of one named file that
// fails, and a cut after which every write fails, as at power loss.
// Names compare without regard to case and folders list in creation order,
// as a FAT volume would.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "platform/volfiles.h"

class CMemVolFiles : public IPlatVolFiles {
public:
    // strRoot: the volume's root folder ("M:"), made empty.
    explicit CMemVolFiles(const std::wstring& strRoot);
    ~CMemVolFiles() override;

    // One more root folder (a second volume in the same test).
    void AddRoot(const std::wstring& strRoot);
    // Filling and reading back (tests).
    void AddFolder(const std::wstring& strPath, DWORD dwAttributes = PLAT_ATTR_DIRECTORY);
    void AddFile(const std::wstring& strPath, const std::string& strContent, DWORD dwAttributes = PLAT_ATTR_ARCHIVE);
    bool Exists(const std::wstring& strPath) const;
    std::string Content(const std::wstring& strPath) const;
    // The bytes that all files hold.
    uint64_t UsedBytes() const;
    void SetCapacity(uint64_t nBytes) { m_nCapacity = nBytes; }
    // Every write to a file of this name (last path element, case ignored)
    // fails with the error; empty clears it.
    void FailWritesTo(const std::wstring& strName, DWORD dwError = PLAT_ERR_WRITE_FAULT);
    void FailReadsOf(const std::wstring& strName, DWORD dwError = PLAT_ERR_READ_FAULT);
    // Deleting a file of this name fails (in use); empty clears it.
    void FailDeletesOf(const std::wstring& strName) { m_strFailDelete = Key(strName); }
    // After nWrites more successful writes every write, folder creation and
    // deletion fails (a cut); -1 clears it.
    void CutAfterWrites(int64_t nWrites) { m_nWritesLeft = nWrites; }
    // The sizes of the reads made so far, for tests of the block size.
    const std::vector<DWORD>& ReadSizes() const { return m_vecReadSizes; }
    int OpenFiles() const { return static_cast<int>(m_mapOpen.size()); }

    PlatVolFile OpenRead(const std::wstring& strPath) override;
    PlatVolFile OpenWrite(const std::wstring& strPath) override;
    bool GetSize(PlatVolFile hFile, uint64_t* pSize) override;
    bool ReadAt(PlatVolFile hFile, uint64_t nOffset, void* pBuf, DWORD nBytes, DWORD* pDone) override;
    bool WriteAt(PlatVolFile hFile, uint64_t nOffset, const void* pBuf, DWORD nBytes, DWORD* pDone) override;
    bool Flush(PlatVolFile hFile) override;
    void Close(PlatVolFile hFile) override;
    bool GetAttributes(const std::wstring& strPath, DWORD* pAttributes) override;
    bool SetAttributes(const std::wstring& strPath, DWORD dwAttributes) override;
    bool List(const std::wstring& strFolder, std::vector<PlatDirEntry>* pEntries) override;
    bool CreateFolder(const std::wstring& strPath) override;
    bool DeleteFile(const std::wstring& strPath) override;
    bool RemoveFolder(const std::wstring& strPath) override;
    bool RenameFile(const std::wstring& strFrom, const std::wstring& strTo) override;
    bool RenameOver(const std::wstring& strFrom, const std::wstring& strTo) override;

private:
    struct Node {
        std::wstring strName;
        DWORD dwAttributes = 0;
        std::string strData;
        std::vector<std::wstring> vecChildren;  // keys, in creation order
    };
    static std::wstring Key(const std::wstring& strPath);
    static std::wstring Parent(const std::wstring& strKey);
    static std::wstring LastName(const std::wstring& strPath);
    Node* Find(const std::wstring& strPath);
    const Node* Find(const std::wstring& strPath) const;
    // The file of an open handle; null (not found) for a handle not open.
    Node* Opened(PlatVolFile hFile);
    Node* Insert(const std::wstring& strPath, DWORD dwAttributes);
    void Unlink(const std::wstring& strKey);
    bool CutHits();

    mutable std::mutex m_mutex;
    std::map<std::wstring, Node> m_mapNodes;
    std::map<uintptr_t, std::wstring> m_mapOpen;  // handle -> key
    uintptr_t m_nNextHandle = 1;
    uint64_t m_nCapacity = UINT64_MAX;
    std::wstring m_strFailWrite;
    DWORD m_dwFailWrite = 0;
    std::wstring m_strFailRead;
    DWORD m_dwFailRead = 0;
    std::wstring m_strFailDelete;
    int64_t m_nWritesLeft = -1;
    std::vector<DWORD> m_vecReadSizes;
};
