// Resource identifiers of the transform library.
#pragma once

#define IDS_PROJNAME 100
#define IDR_HUEVANTA 101
#define IDS_TITLEHuevantaPP 102
#define IDS_HELPFILEHuevantaPP 103
#define IDS_DOCSTRINGHuevantaPP 104
#define IDR_HUEVANTAPP 105
#define IDD_HUEVANTAPP 106
#define IDC_THRESHOLD 201
