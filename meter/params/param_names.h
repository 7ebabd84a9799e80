#pragma once

#include <QString>
#include <array>

namespace params {

// Display names of the configuration parameters, indexed like bank 0; unnamed entries are
// empty.
using ParamNameTable = std::array<QString, 256>;
void fillParamNames(ParamNameTable& names);

} // namespace params
