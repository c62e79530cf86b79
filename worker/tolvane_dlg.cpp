#include "worker/tolvane_dlg.h"

#include "res/resource.h"
#include "worker/driver_port_setting.h"

BEGIN_MESSAGE_MAP(CTolvaneDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_TIMER()
    ON_WM_NCDESTROY()
END_MESSAGE_MAP()

CTolvaneDlg::CTolvaneDlg() : CDialog(IDD_WORKER), m_hIcon(AfxGetApp()->LoadIcon(IDR_APPICON)) {}

BOOL CTolvaneDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // The template asks for an application window; as a tool window it gets
    // no taskbar button and stays out of the task switcher.
    ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);

    // Returns only after a warning box, if any, is dismissed: the delay
    // below counts from then.
    WriteDriverPortSetting(m_hWnd);

    if (SetTimer(kTimerClose, kCloseDelayMs, nullptr) == 0) {
        // Without the timer nothing would ever close the window. Closing it
        // from here would happen before it became the main window, so the
        // close is queued for the message loop, where it ends the run as the
        // timer would have.
        ::PostMessageW(m_hWnd, WM_TIMER, kTimerClose, 0);
    }
    return TRUE;
}

void CTolvaneDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    const int iconWidth = ::GetSystemMetrics(SM_CXICON);
    const int iconHeight = ::GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(&client);
    const int x = (client.right - client.left - iconWidth + 1) / 2;
    const int y = (client.bottom - client.top - iconHeight + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CTolvaneDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

void CTolvaneDlg::OnTimer(UINT_PTR eventId) {
    if (eventId != kTimerClose) {
        return;
    }
    KillTimer(kTimerClose);
    // Destroys this object too (OnNcDestroy): nothing may follow.
    DestroyWindow();
}

void CTolvaneDlg::OnNcDestroy() {
    CDialog::OnNcDestroy();
    AfxGetApp()->m_pMainWnd = nullptr;
    delete this;
}
