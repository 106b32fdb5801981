// Resource identifiers of HuevantaStatus.exe (shared by the .rc and the code).
#pragma once

#define IDI_STATUS_ICON 1
#define IDC_LINK_CURSOR 110
