// Documents and the single-document template. The template is how the
// program makes its main window: it makes the document and the frame by
// their classes' names and lets the frame make its window. A frame that
// builds its own panes (ours does) gets no view of the template's class.
//
//     CSingleDocTemplate tmpl(RUNTIME_CLASS(CMyDoc), RUNTIME_CLASS(CMyFrame), RUNTIME_CLASS(CMyView));
//     CFrameWnd* pFrame = tmpl.OpenDocumentFile(nullptr);
#pragma once

#include "afx/afxframe.h"

class CDocument : public CObject {
    DECLARE_DYNAMIC(CDocument)
public:
    // A fresh document: TRUE when it may be shown.
    virtual BOOL OnNewDocument() { return TRUE; }
    // Nothing of ours is saved or loaded; a document that is overrides it.
    virtual void Serialize() {}
};

class CSingleDocTemplate {
public:
    CSingleDocTemplate(const CRuntimeClass* pDocClass, const CRuntimeClass* pFrameClass,
                       const CRuntimeClass* pViewClass);
    ~CSingleDocTemplate();
    CSingleDocTemplate(const CSingleDocTemplate&) = delete;
    CSingleDocTemplate& operator=(const CSingleDocTemplate&) = delete;

    // The new-document command: a new document (the one before it goes),
    // then its frame with its window. Null when either cannot be made; the
    // frame's window owns the frame (it deletes itself with it).
    CFrameWnd* OpenDocumentFile(const wchar_t* pszPath);
    CDocument* GetDocument() const { return m_pDocument; }
    const CRuntimeClass* GetViewClass() const { return m_pViewClass; }

private:
    const CRuntimeClass* m_pDocClass;
    const CRuntimeClass* m_pFrameClass;
    const CRuntimeClass* m_pViewClass;
    CDocument* m_pDocument = nullptr;
};
