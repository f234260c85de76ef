// SPDX-License-Identifier: MIT
#include "noval/lister_report.h"
#include "platform/entry.h"

int main(int argc, char** argv) { return platform::RunMain(argc, argv, "noval", lister::Run); }
