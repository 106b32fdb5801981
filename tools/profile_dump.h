// A readable summary of a display profile's bytes: header fields, the tag table, and a few values
// of each tag the installer writes. Any bytes are accepted: what lies past the end of the file is
// reported as such and never read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string DumpProfile(const std::vector<uint8_t>& data);
