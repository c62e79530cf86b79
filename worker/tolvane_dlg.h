// The program's only window: a hidden dialog whose initialisation writes the
// driver setting and which destroys itself two seconds later.
#pragma once

#include "framework/framework.h"

class CTolvaneDlg : public CDialog {
    DECLARE_MESSAGE_MAP()

public:
    // Never given a parent: a top-level window, from its template.
    CTolvaneDlg();

    static constexpr UINT_PTR kTimerClose = 1;
    static constexpr UINT kCloseDelayMs = 2000;

protected:
    BOOL OnInitDialog() override;

    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnTimer(UINT_PTR eventId);
    void OnNcDestroy();

    HICON m_hIcon;
};
