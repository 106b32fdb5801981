// The profile the installer writes for its default monitor (the built-in calibration and
// chromaticities), in either variant, with a fixed creation date.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

#include "installer/monitor_model.h"
#include "installer/product_settings.h"

inline std::vector<uint8_t> InstallerDefaultProfile(bool lutVariant) {
    CMonitorModel model;
    model.BuildMonitorModel(DefaultCalibration, DefaultChromaticity);
    std::tm when = {};
    when.tm_year = 2002 - 1900;
    when.tm_mon = 5;
    when.tm_mday = 14;
    return BuildDisplayProfile(model, lutVariant, kProfileCopyright, when);
}
