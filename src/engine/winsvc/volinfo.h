// What Windows says about a mounted volume by its drive letter: file-system
// name, label and cluster counts. Recognition asks these before it reads a
// file system itself. A letter of '*' (no letter) or 0 never reaches the
// system. Image disks are never mounted, so in image mode every query fails.
#pragma once

#include <cstdint>

struct VolumeInfoQueries {
    // GetVolumeInformationW on "X:\": the file-system name and the label,
    // each zero-terminated into its buffer. Nonzero on success.
    int (*pfnGetInfo)(wchar_t chLetter, wchar_t* pszFsName, uint32_t nFsChars, wchar_t* pszLabel,
                      uint32_t nLabelChars);
    // GetDiskFreeSpaceW on "X:\". Nonzero on success.
    int (*pfnGetFree)(wchar_t chLetter, uint32_t* pSecPerClus, uint32_t* pBytesPerSector, uint32_t* pFreeClusters,
                      uint32_t* pTotalClusters);
};

// The queries in force (the system's unless a test installed others).
const VolumeInfoQueries& GetVolumeInfoQueries();
// Installs queries for tests; null restores the system's.
void SetVolumeInfoQueries(const VolumeInfoQueries* pQueries);

// Whether a letter names a volume the system can be asked about.
inline bool IsQueryableLetter(wchar_t chLetter)
{
    return chLetter >= L'A' && chLetter <= L'Z';
}

// The two questions in the form recognition uses; both fail for a letter that
// is not queryable.
int QueryVolumeFsName(wchar_t chLetter, wchar_t* pszFsName, uint32_t nChars);
int QueryVolumeLabel(wchar_t chLetter, wchar_t* pszLabel, uint32_t nChars);
int QueryVolumeFree(wchar_t chLetter, uint32_t* pSecPerClus, uint32_t* pFreeClusters, uint32_t* pTotalClusters);
