// Resource numbers shared by the code and the resource script.
#pragma once

#define IDD_WORKER  102
#define IDR_APPICON 128

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
