// Files and folder trees by path.
//
// The file object opens one file for positioned reads and writes. A
// read-only open never creates anything: neither the file nor a folder on
// its way. A writable open creates the folders on the file's path.
//
// The tree operations run over the volume-file seam (platform/volfiles.h).
// A tree is listed breadth-first, every folder before anything inside it; a
// link or junction (reparse point) is listed as itself and never entered, so
// a delete removes the link and leaves its target alone, and a copy leaves
// it out. A tree whose root is itself a link has nothing inside it.
//
// Results are flags; LastError gives the reason of the last failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win.h"

namespace NQBASE_STATIC {

class FileControl {
public:
    FileControl() = default;
    ~FileControl() { Close(); }
    FileControl(const FileControl&) = delete;
    FileControl& operator=(const FileControl&) = delete;

    // bExisting: the file must exist. Without it a writable open creates the
    // file when it is missing; an existing file keeps its bytes.
    bool Open(const std::wstring& strPath, bool bExisting, bool bReadOnly);
    // nBytes may not be 0. A read that meets the end of the file is short
    // and still succeeds. The offset counts from the end with bFromEnd.
    bool Read(void* pBuffer, uint32_t nBytes, int64_t nOffset, bool bFromEnd);
    // bAppend writes at the end whatever the offset says.
    bool Write(const void* pBuffer, uint32_t nBytes, bool bAppend, int64_t nOffset, bool bFromEnd);
    bool GetSize(int64_t* pSize);
    bool Flush();
    void Close();
    DWORD LastError() const { return m_nLastError; }

    // The tree below the folder: the full paths of its files, and the
    // paths of every file and folder relative to the folder ("\x", "\s\",
    // "\s\y": a folder's ends with a backslash). A missing folder is an
    // empty tree.
    bool FindFiles(const std::wstring& strFolder, std::vector<std::wstring>* pFiles,
                   std::vector<std::wstring>* pEntries);
    // The folder's own sub-folders as "\name", links to folders included.
    bool ListSubFolders(const std::wstring& strFolder, std::vector<std::wstring>* pFolders);
    // Removes the folder and everything in it, the deepest first. A missing
    // folder is success. Stops at the first entry that cannot be removed;
    // what was removed before it stays removed.
    bool DeleteFolder(const std::wstring& strFolder);
    // Gives the built-in Administrators group the file's whole access first
    // (GrantAdministrators), so that a file only they may remove goes too;
    // when the delete still fails the file keeps the access list it had.
    bool DeleteFile(const std::wstring& strPath);
    // The file or folder's access list becomes one entry: everything for the
    // built-in Administrators group (a folder also gets that group as its
    // owner); entries inherited from the parent still apply. Only for the
    // path given; never for a file of a volume without Windows security.
    bool GrantAdministrators(const std::wstring& strPath);
    // Copies the tree into the destination folder (made when missing): the
    // folders first, then the files. A file that already exists at the
    // destination keeps its bytes.
    bool CopyFolder(const std::wstring& strSource, const std::wstring& strDestination);
    bool SetReadOnly(const std::wstring& strPath, bool bSet);
    bool SetHidden(const std::wstring& strPath, bool bSet);

private:
    bool Fail(DWORD nError);
    bool Seek(int64_t nOffset, int nOrigin);

    FILE* m_pFile = nullptr;
    DWORD m_nLastError = 0;
};

}  // namespace NQBASE_STATIC
