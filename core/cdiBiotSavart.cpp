// The Biot-Savart field: not built yet (zero fields of the right shape).
#include "cdiBiotSavart.h"

cdiScalarDataset cdiBiotSavartBz(const cdiScalarDataset& jx, const cdiScalarDataset&)
{
    return cdiScalarDataset(jx.GetNx(), jx.GetNy(), jx.GetNz(), jx.Getdelx(), jx.Getdely(),
                            jx.Getdelz());
}

cdiScalarDataset cdiWireBz(const std::vector<std::array<double, 3>>&, double,
                           const cdiScalarDataset& grid)
{
    return cdiScalarDataset(grid.GetNx(), grid.GetNy(), grid.GetNz(), grid.Getdelx(),
                            grid.Getdely(), grid.Getdelz());
}
