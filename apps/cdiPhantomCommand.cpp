// The 'phantom' subcommand (placeholder until it is written).
#include <iostream>

#include "apps/cdiCommands.h"

int cdiPhantomCommand(int, char**)
{
    std::cerr << "cdi: the phantom command is not available yet" << std::endl;
    return 1;
}
