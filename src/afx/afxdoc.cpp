#include "afx/afxdoc.h"

IMPLEMENT_DYNAMIC(CDocument, CObject)

CSingleDocTemplate::CSingleDocTemplate(const CRuntimeClass* pDocClass, const CRuntimeClass* pFrameClass,
                                       const CRuntimeClass* pViewClass)
    : m_pDocClass(pDocClass), m_pFrameClass(pFrameClass), m_pViewClass(pViewClass)
{
}

CSingleDocTemplate::~CSingleDocTemplate()
{
    delete m_pDocument;
}

CFrameWnd* CSingleDocTemplate::OpenDocumentFile(const wchar_t* pszPath)
{
    // A single-document program opens no files: every start is a new document.
    (void)pszPath;
    CObject* pDocObject = m_pDocClass ? m_pDocClass->CreateObject() : nullptr;
    auto* pDocument = pDocObject && pDocObject->IsKindOf(RUNTIME_CLASS(CDocument)) ? static_cast<CDocument*>(pDocObject)
                                                                                  : nullptr;
    if (!pDocument || !pDocument->OnNewDocument()) {
        delete pDocObject;
        return nullptr;
    }
    delete m_pDocument;
    m_pDocument = pDocument;
    CObject* pFrameObject = m_pFrameClass ? m_pFrameClass->CreateObject() : nullptr;
    if (!pFrameObject || !pFrameObject->IsKindOf(RUNTIME_CLASS(CFrameWnd))) {
        delete pFrameObject;
        return nullptr;
    }
    auto* pFrame = static_cast<CFrameWnd*>(pFrameObject);
    if (!pFrame->LoadFrame()) {
        // Without a window nobody else deletes it.
        if (!pFrame->m_hWnd)
            delete pFrame;
        return nullptr;
    }
    return pFrame;
}
