// SPDX-License-Identifier: MIT
#include "platform/node_link.h"
#include "teldanode/session.h"

// Passes the command line and node::NodeMain on to platform::RunNodeMain.
int main(int argc, char** argv) { return platform::RunNodeMain(argc, argv, node::NodeMain); }
