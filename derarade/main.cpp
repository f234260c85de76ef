// SPDX-License-Identifier: MIT
#include "platform/entry.h"
#include "derarade/user_report.h"

int main(int argc, char** argv) { return platform::RunMain(argc, argv, "derarade", userinfo::Run); }
