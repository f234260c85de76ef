// SPDX-License-Identifier: MIT
#include "derarade/user_report.h"
#include "platform/entry.h"

// Passes userinfo::Run to platform::RunMain, whose result becomes the exit status.
int main(int argc, char** argv) { return platform::RunMain(argc, argv, "derarade", userinfo::Run); }
