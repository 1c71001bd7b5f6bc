#include "app/languagedlg.h"

#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "services/appcfg.h"
#include "services/gadata.h"
#include "services/gasend.h"
#include "platform/textconv.h"

IMPLEMENT_DYNAMIC(CLanguageDlg, CDialog)

BEGIN_MESSAGE_MAP(CLanguageDlg, CDialog)
    ON_BN_CLICKED(IDOK, OnBnClickedOk)
    ON_BN_CLICKED(IDCANCEL, OnBnClickedCancel)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

namespace {

std::wstring LangText(const wchar_t* pszKey) { return GetObjectLang()->GetString(pszKey); }

std::wstring CfgValue(const wchar_t* pszKey)
{
    std::wstring strValue;
    ReadIniLineValue(L"cfg.ini", pszKey, &strValue, L"Language");
    return strValue;
}

void WriteLanguageChanged()
{
    ::WritePrivateProfileStringW(L"Language", L"LANGCHANGED", L"1", BesideProgram(L"cfg.ini").c_str());
}

bool LanguageFilePresent(const uim::LangRecord& rec)
{
    const std::wstring strBase = uim::LanguageBaseName(rec.strPath);
    if (strBase.empty())
        return false;
    return ::GetFileAttributesW(BesideProgram(L"lang\\" + strBase + L".txt").c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Pixels of a 96-DPI layout on this display.
int Scaled(int n, int nDpi) { return ::MulDiv(n, nDpi, 96); }

} // namespace

std::vector<uim::LangRecord> ReadLanguageIni()
{
    const std::wstring strFile = BesideProgram(L"language.ini");
    std::vector<std::wstring> values;
    for (int i = 0; i < 200; ++i) {
        wchar_t szValue[1000] = {};
        ::GetPrivateProfileStringW(L"LANG", std::to_wstring(i).c_str(), L"", szValue, 1000, strFile.c_str());
        if (!szValue[0])
            break;
        values.push_back(szValue);
    }
    return uim::ParseLanguageEntries(values);
}

CLanguageDlg::CLanguageDlg(CWnd* pParent) : CDialog(IDD_LANGUAGE_DLG, pParent)
{
    m_brushBack.CreateSolidBrush(RGB(255, 255, 255));
}

CLanguageDlg::~CLanguageDlg() = default;

void CLanguageDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
}

BOOL CLanguageDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // The offer first: without one the dialog ends before it is ever shown.
    const std::wstring strLanguage = CfgValue(L"LANGUAGE");
    m_vecLangs = ReadLanguageIni();
    std::vector<bool> abPresent;
    for (const uim::LangRecord& rec : m_vecLangs)
        abPresent.push_back(LanguageFilePresent(rec));
    int nSelectId = uim::CurrentLanguageId(strLanguage);
    if (m_bStartupOffer) {
        uim::LangOfferInput in;
        in.strLanguage = strLanguage;
        in.strChanged = CfgValue(L"LANGCHANGED");
        in.nSystemLangId = ::GetSystemDefaultLangID();
        const auto nOffer = uim::StartupOfferIndex(in, m_vecLangs, abPresent);
        if (!nOffer) {
            EndDialog(0);
            return TRUE;
        }
        nSelectId = m_vecLangs[*nOffer].nId;
    }

    const std::wstring strTitle = LangText(L"0764");
    SetupDialogSkin(m_hWnd, strTitle.c_str(), false);
    SetWindowText(strTitle.c_str());

    HDC hdc = ::GetDC(m_hWnd);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    SetWindowPos(nullptr, 0, 0, Scaled(500, nDpi), Scaled(200, nDpi), SWP_NOMOVE | SWP_NOZORDER);
    CenterWindow();
    CRect rc;
    GetClientRect(&rc);
    const int nMargin = Scaled(20, nDpi);
    const int cxText = rc.Width() - 2 * nMargin;
    auto place = [&](int nId, int x, int y, int cx, int cy) {
        ::SetWindowPos(::GetDlgItem(m_hWnd, nId), nullptr, x, y, cx, cy, SWP_NOZORDER);
    };
    place(IDC_LANGUAGE_TEXT, nMargin, Scaled(14, nDpi), cxText, Scaled(20, nDpi));
    place(IDC_LANGUAGE_LIST, nMargin, Scaled(40, nDpi), cxText, Scaled(200, nDpi));
    place(IDC_LANGUAGE_CONSENT, nMargin, Scaled(74, nDpi), cxText, Scaled(20, nDpi));
    // The buttons keep their 76 x 24 pixels: their skin is drawn from pictures of that height.
    const int cxButton = 76, cyButton = 24, yButton = rc.Height() - Scaled(40, nDpi);
    place(IDOK, rc.Width() - Scaled(97, nDpi) - cxButton, yButton, cxButton, cyButton);
    place(IDCANCEL, rc.Width() - Scaled(12, nDpi) - cxButton, yButton, cxButton, cyButton);

    SetDlgItemText(IDC_LANGUAGE_TEXT, LangText(L"0763").c_str());
    m_btnCancel.SetWindowText(LangText(L"0120").c_str());
    m_btnOK.SetWindowText(LangText(L"0122").c_str());
    SetDlgItemText(IDC_LANGUAGE_CONSENT, LangText(L"1616").c_str());

    // The list and the check box carry the dialogs' skins.
    EUI::SkinDialogDropLists(m_hWnd, m_comboSkins);
    UIImageInfo box;
    box.nResourceId = EUI::IDB_CHECK_BOX;
    m_skinConsent.SetImage(box);
    m_skinConsent.Attach(::GetDlgItem(m_hWnd, IDC_LANGUAGE_CONSENT), m_hWnd);

    HWND hList = ::GetDlgItem(m_hWnd, IDC_LANGUAGE_LIST);
    for (size_t i = 0; i < m_vecLangs.size(); ++i) {
        if (!abPresent[i])
            continue;
        const LRESULT nItem =
            ::SendMessageW(hList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m_vecLangs[i].strName.c_str()));
        if (nItem < 0)
            continue;
        ::SendMessageW(hList, CB_SETITEMDATA, nItem, static_cast<LPARAM>(i));
        if (m_vecLangs[i].nId == nSelectId) {
            ::SendMessageW(hList, CB_SETCURSEL, nItem, 0);
            m_bOffered = 1;
        }
    }
    if (m_bStartupOffer && !m_bOffered) {
        EndDialog(0);
        return TRUE;
    }
    ::CheckDlgButton(m_hWnd, IDC_LANGUAGE_CONSENT, GetSubmitStatus() ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void CLanguageDlg::OnBnClickedOk()
{
    HWND hList = ::GetDlgItem(m_hWnd, IDC_LANGUAGE_LIST);
    const LRESULT nItem = ::SendMessageW(hList, CB_GETCURSEL, 0, 0);
    if (nItem < 0) {
        // Nothing chosen (the configured language is not listed): nothing to store.
        EndDialog(IDOK);
        return;
    }
    const size_t nRec = static_cast<size_t>(::SendMessageW(hList, CB_GETITEMDATA, nItem, 0));
    std::wstring strBase;
    if (nRec < m_vecLangs.size()) {
        const uim::LangRecord& rec = m_vecLangs[nRec];
        strBase = uim::LanguageBaseName(rec.strPath);
        if (!strBase.empty()) {
            const std::wstring strCfg = BesideProgram(L"cfg.ini");
            const std::wstring strValue = uim::LanguageValue(strBase, rec.nId);
            if (!::WritePrivateProfileStringW(L"Language", L"LANGUAGE", strValue.c_str(), strCfg.c_str()) ||
                !::WritePrivateProfileStringW(L"Language", L"LANGCHANGED", L"1", strCfg.c_str()))
                GetObjectLog()->Write("%s: The language choice could not be written to cfg.ini.", ZX_LOC);
        }
    }
    m_bChanged = 1;

    // The consent is stored before the event, so the event follows the answer just given.
    const bool bConsent = ::IsDlgButtonChecked(m_hWnd, IDC_LANGUAGE_CONSENT) == BST_CHECKED;
    SetSubmitStatus(bConsent ? TRUE : FALSE);
    CGATrackingData* pData = GetGAData();
    pData->SetFamily(GA_SETTINGS);
    pData->SetMustSend();
    pData->SetField(GA_SETTINGS, 6, "settings");
    pData->SetField(GA_SETTINGS, 7, PlatWideToNarrow(strBase).c_str());
    pData->AppendField(GA_SETTINGS, 7, bConsent ? "userexp1" : "userexp0");
    StartGASendThread();

    EndDialog(IDOK);
}

void CLanguageDlg::OnBnClickedCancel()
{
    if (m_bStartupOffer) {
        const std::wstring strText = LangText(L"0766");
        const std::wstring strCaption = LangText(L"1609");
        ::MessageBoxW(m_hWnd, strText.c_str(), strCaption.c_str(), MB_OK);
        WriteLanguageChanged();
    }
    EndDialog(IDCANCEL);
}

HBRUSH CLanguageDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brushBack.m_hObject);
    }
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

void RunStartupLanguageOffer()
{
    CLanguageDlg dlg;
    dlg.m_bStartupOffer = 1;
    dlg.DoModal();
    if (dlg.m_bOffered)
        GetObjectLang()->Reload();
}
