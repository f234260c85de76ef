// SPDX-License-Identifier: MIT
// kalendo: shows the system date and sets it from the date on its command
// line (DD/MM/YY with any separators, or YYMMDD).
#pragma once

#include "platform/services.h"

namespace datesetter {

int Run(platform::Services& services);

}  // namespace datesetter
