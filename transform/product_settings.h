// Product settings of the transform library: texts of its version block and property page.
// Plain macros: the resource compiler reads this header too.
#pragma once

#define HUEVANTA_TRANSFORM_COMPANY_NAME "Talvex Corporation"
#define HUEVANTA_TRANSFORM_LEGAL_COPYRIGHT "Copyright 2002 Talvex Corporation"
#define HUEVANTA_TRANSFORM_DOC_STRING "Corrects images from sRGB to the display's colour profile"
