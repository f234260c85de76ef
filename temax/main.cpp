// SPDX-License-Identifier: MIT
#include "platform/entry.h"
#include "temax/topic_command.h"

// Passes topics::Run to platform::RunMain, whose return value becomes the exit code.
int main(int argc, char** argv) { return platform::RunMain(argc, argv, "temax", topics::Run); }
