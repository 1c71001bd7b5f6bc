// The note pane of the classic layout: the facts of the selected disk
// (number, size, geometry, used space, model), of the selected partition
// (file system, size), or for an NTFS or FAT32 partition its size bar.
#pragma once

#include <cstdint>
#include <string>

#include "afx/afxwin.h"
#include "ui/controls/resizebar.h"

class IDisk;
class IPart;

struct DISK_NOTE_INFO {
    int32_t nDiskIndex = 0;
    int64_t nTotalSectors = 0;
    int64_t nCylinders = 0;
    int32_t nTracksPerCylinder = 0;
    int32_t nSectorsPerTrack = 0;
    int64_t nUsedSectors = 0;
    std::wstring strModel;
    uint32_t nBytesPerSector = 512;   // of the disk itself
};

// The facts of one disk, as a value of the caller's own.
DISK_NOTE_INFO CollectDiskNoteInfo(IDisk* pDisk);

class CNoteInfo : public CWnd {
public:
    void SetDiskFacts(const DISK_NOTE_INFO& facts);
    // A partition: its file-system code, size and its own disk's sector size.
    void SetPartFacts(int nFsCode, int64_t nSectors, uint32_t nBytesPerSector);
    // The lines as painted: {title, left 1, right 1, left 2, right 2}.
    std::wstring Line(int i) const;

protected:
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();

    DISK_NOTE_INFO m_diskFacts;
    int64_t m_nFsCode = 0;
    int64_t m_nPartSectors = 0;
    uint32_t m_nPartBytesPerSector = 512;
    BOOL m_bDiskMode = TRUE;

    DECLARE_MESSAGE_MAP()
};

class CNotePanel : public CWnd {
public:
    CNoteInfo m_noteInfo;
    CResizeBar m_sizeBar;
    CRect m_rcInner;
    BOOL m_bImageFrame = FALSE;

protected:
    afx_msg int OnCreate(LPCREATESTRUCTW lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();

    DECLARE_MESSAGE_MAP()
};

class CNoteView : public CScrollView {
    DECLARE_DYNAMIC(CNoteView)
public:
    BOOL Create(CWnd* pParent, UINT nID);
    void OnInitialUpdate() override;
    void ShowInfo(IDisk* pDisk, IPart* pPart);
    CResizeBar* GetSizeBar() { return &m_panel.m_sizeBar; }
    CNotePanel& Panel() { return m_panel; }
    BOOL m_bNoBar = FALSE;

protected:
    afx_msg int OnCreate(LPCREATESTRUCTW lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);

    CNotePanel m_panel;

    DECLARE_MESSAGE_MAP()
};
