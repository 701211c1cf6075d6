// The conductivity phantoms (64 x 64 x 1, with and without inclusions) that several test
// files read, solved once per test program: their fine-grid solves are the tests' main cost.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "cdiConductivityPhantom.h"

inline const cdiConductivityPhantom& cdiSolvedConductivityPhantom(bool inclusions)
{
    static std::unique_ptr<cdiConductivityPhantom> phantoms[2];
    std::unique_ptr<cdiConductivityPhantom>& phantom = phantoms[inclusions ? 1 : 0];
    if (!phantom) {
        cdiConductivityPhantom::Options options;
        options.inclusions = inclusions;
        auto solved = std::make_unique<cdiConductivityPhantom>(options);
        std::string error;
        if (!solved->Solve(error))
            throw std::runtime_error("the conductivity phantom cannot be solved: " + error);
        phantom = std::move(solved);
    }
    return *phantom;
}
