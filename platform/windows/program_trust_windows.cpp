// SPDX-License-Identifier: MIT
// On Windows the folders' access lists are the system's own business, and
// the node is not built there: every file passes.
#include "platform/program_trust.h"

namespace platform {

int CheckTrustedFile(const char*) { return 0; }

}  // namespace platform
