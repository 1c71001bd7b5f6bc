// Files of several volumes behind one seam: a path below a volume root that
// was added goes to that volume's files, every other path to the files that
// were installed before. How an engine copies between the host's folders and
// a volume that no operating system mounted (a partition of an image disk)
// with one copier: install a CRoutedVolFiles for the scope of the copy.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/volfiles.h"

// What a test puts between a router and the volumes added to it (write
// faults on chosen paths of one volume): Enter answers the files that stand
// for pFiles at strRoot while the router lives, Leave takes them back when
// it goes. None is installed in the program: the routers reach the volumes
// themselves.
class IPlatVolumeInterposer {
public:
    virtual ~IPlatVolumeInterposer() = default;
    virtual IPlatVolFiles* Enter(const std::wstring& strRoot, IPlatVolFiles* pFiles) = 0;
    virtual void Leave(IPlatVolFiles* pEntered) = 0;
};

// Installs an interposer for the routers made from now on (null: none);
// returns the one installed before.
IPlatVolumeInterposer* PlatSetVolumeInterposer(IPlatVolumeInterposer* pInterposer);

class CRoutedVolFiles : public IPlatVolFiles {
public:
    // pOthers: where paths outside every added root go (the seam's files at
    // the time, PlatGetVolFiles()).
    explicit CRoutedVolFiles(IPlatVolFiles* pOthers) : m_pOthers(pOthers) {}
    ~CRoutedVolFiles() override;
    CRoutedVolFiles(const CRoutedVolFiles&) = delete;
    CRoutedVolFiles& operator=(const CRoutedVolFiles&) = delete;

    // Paths that are strRoot or start with strRoot and a backslash (case
    // ignored for ASCII letters) go to pFiles, which the caller keeps
    // (through the installed interposer's files, when there is one).
    void AddVolume(const std::wstring& strRoot, IPlatVolFiles* pFiles);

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
    bool GrantAdministrators(const std::wstring& strPath, std::vector<uint8_t>* pSaved) override;
    bool RestoreSecurity(const std::wstring& strPath, const std::vector<uint8_t>& saved) override;

private:
    struct Routed {
        IPlatVolFiles* pFiles;
        PlatVolFile hInner;
    };
    IPlatVolFiles* Route(const std::wstring& strPath) const;
    PlatVolFile Wrap(IPlatVolFiles* pFiles, PlatVolFile hInner);
    Routed* Find(PlatVolFile hFile);

    IPlatVolFiles* m_pOthers;
    std::vector<std::pair<std::wstring, IPlatVolFiles*>> m_vecVolumes;
    std::map<PlatVolFile, Routed*> m_mapOpen;
    std::vector<std::pair<IPlatVolumeInterposer*, IPlatVolFiles*>> m_vecEntered;
};
