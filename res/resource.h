// Resource numbers shared by the code and the resource script.
#pragma once

#define IDD_WORKER  102
#define IDR_APPICON 128

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#define IDR_APPLICATION_MANIFEST 1
#define IDR_ELEVATION_MANIFEST   130
#define IDR_VERSION              1
