// Control ids of the UI driver's test window.
#pragma once
#define IDD_DEMO 100
#define IDC_DEMO_STATUS 1000
#define IDC_DEMO_PRESS 1001
#define IDC_DEMO_LOCKED 1002
#define IDC_DEMO_BOX 1003
