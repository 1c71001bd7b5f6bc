// Junctions at the original paths of moved items: made, read and removed
// through the junction seam (platform/junction.h) with the mount-point
// buffer of ondisk/reparsefmt.h. The object has no state; one process-wide
// instance (GetObjectNmp) serves every thread.
#pragma once

#include <cstdint>

#include "services/appmove/amstatus.h"

class INtfsMountPoint {
public:
    // Turns the existing, empty folder into a junction whose substitute name
    // is pszTarget, written unchanged (callers pass "\??\" and a DOS path).
    // 32: a null or empty argument, or a target above 259 units; 501: the
    // folder cannot be opened; 509: the request failed (a folder that holds
    // anything is refused).
    virtual uint32_t CreateMountPoint(const wchar_t* pszFolder, const wchar_t* pszTarget) = 0;
    // The junction's target without its "\??\" into pszBuffer (nCapacity
    // units, terminator included) and its tag into *pTag. 32: a null
    // argument or a target that does not fit; 501: not opened; 509: the
    // folder is no junction, or its data is not a mount point's.
    virtual uint32_t GetMountPoint(const wchar_t* pszFolder, wchar_t* pszBuffer, uint32_t nCapacity,
                                   uint32_t* pTag) = 0;
    // Removes the junction's data; an empty ordinary folder stays.
    virtual uint32_t DeleteMountPoint(const wchar_t* pszFolder) = 0;

protected:
    ~INtfsMountPoint() = default;
};

class CNtfsMountPoint : public INtfsMountPoint {
public:
    uint32_t CreateMountPoint(const wchar_t* pszFolder, const wchar_t* pszTarget) override;
    uint32_t GetMountPoint(const wchar_t* pszFolder, wchar_t* pszBuffer, uint32_t nCapacity, uint32_t* pTag) override;
    uint32_t DeleteMountPoint(const wchar_t* pszFolder) override;
};

CNtfsMountPoint* GetObjectNmp();
