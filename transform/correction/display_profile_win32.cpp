/*
 * Finds the path of the screen's profile through the replaceable system calls, releasing the
 * device context straight after the query, then leaves the system sRGB profile uncorrected and
 * reads any other profile into the state.
 */
#include <cstring>

#include "transform/correction/display_profile.h"
#include "transform/correction/display_profile_seam.h"
#include "transform/correction/profile_reader.h"

DisplayProfileSystem g_displayProfileSystem = {GetDC, GetICMProfileA, ReleaseDC};

bool LoadDisplayProfile(CorrectionState* state) {
    state->ready = false;
    std::memset(state->profilePath, 0, sizeof state->profilePath);

    const DisplayProfileSystem& system = g_displayProfileSystem;
    HDC screen = system.getDC(nullptr);
    if (!screen) return false;
    // The whole buffer is offered; a reported path must still fit it with its terminator, as
    // checked below.
    DWORD size = kProfilePathLength;
    const BOOL found = system.getICMProfileA(screen, &size, state->profilePath);
    system.releaseDC(nullptr, screen);
    if (!found) return false;
    // A path the buffer does not hold with its terminator is no path.
    if (!std::memchr(state->profilePath, 0, sizeof state->profilePath)) return false;

    if (IsSystemSrgbProfilePath(state->profilePath)) return true;  // left uncorrected
    return LoadProfileFromFile(state, state->profilePath);
}
