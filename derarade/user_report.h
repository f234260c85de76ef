// SPDX-License-Identifier: MIT
// derarade: what the host's user database holds about one callsign.
#pragma once

#include "platform/services.h"

namespace userinfo {

// The whole program: usage block, lookup in INF.SYS, and the 20-line report
// or a one-line message. Returns the exit code.
int Run(platform::Services& services);

}  // namespace userinfo
