// The 'render' subcommand (placeholder until it is written).
#include <iostream>

#include "apps/cdiCommands.h"

int cdiRenderCommand(int, char**)
{
    std::cerr << "cdi: the render command is not available yet" << std::endl;
    return 1;
}
