// SPDX-License-Identifier: MIT
#include "teldanode/session.h"
#include "platform/node_link.h"

int main(int argc, char** argv) { return platform::RunNodeMain(argc, argv, node::NodeMain); }
