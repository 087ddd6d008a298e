#include "driver/case_table.hpp"

namespace fenwold {

CaseRecord* CaseTable = nullptr;
std::uint16_t ncase = 0;
std::uint16_t nvar = 0;

}  // namespace fenwold
