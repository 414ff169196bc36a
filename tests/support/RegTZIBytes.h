// The registry's 44-byte zone record written out, so that tests can put zones
// into the registry store the way Windows keeps them; the product only reads
// these records.
#pragma once

#include <cstdint>
#include <vector>

#include "common/time/TimeZones.h"

namespace zelvix::testing {

std::vector<uint8_t> RegTZIToBytes(const common::TRegTZI& record);

}  // namespace zelvix::testing
