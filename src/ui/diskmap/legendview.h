// The legend of the disk map's colours: the controls of its template on a
// white ground with a blue line along the left edge. Neither layout of the
// main window holds it today; it is made like any other pane.
#pragma once

#include "afx/afxwin.h"

class CLegendView : public CFormView {
    DECLARE_DYNAMIC(CLegendView)
public:
    static constexpr UINT kTemplate = 240;

    CLegendView() : CFormView(kTemplate) {}
    void OnInitialUpdate() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnPaint();

    DECLARE_MESSAGE_MAP()
};
