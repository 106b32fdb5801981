// The screen's display profile for one call of the work routine. The declaration is portable;
// the definition (display_profile_win32.cpp) asks the system.
#pragma once

#include "transform/correction/correction_state.h"

// Fills an empty state from the profile the system reports for the screen. False: no
// correction for this call. True with the state not ready: the screen's profile is the system's
// sRGB profile and nothing was read. True with the state ready: CorrectPixels corrects.
// Whatever the result, the caller ends with ReleaseCorrectionTables.
bool LoadDisplayProfile(CorrectionState* state);
