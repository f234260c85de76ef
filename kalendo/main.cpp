// SPDX-License-Identifier: MIT
#include "kalendo/date_setter.h"
#include "platform/entry.h"

// Run returns 0 for a refused date too; its output tells.
int main(int argc, char** argv) { return platform::RunMain(argc, argv, "kalendo", datesetter::Run); }
