// The 'process' subcommand (placeholder until it is written).
#include <iostream>

#include "apps/cdiCommands.h"

int cdiProcessCommand(int, char**)
{
    std::cerr << "cdi: the process command is not available yet" << std::endl;
    return 1;
}
