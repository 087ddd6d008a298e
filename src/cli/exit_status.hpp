// SPDX-License-Identifier: MIT
// The exit statuses of the command line.
#ifndef FENWOLD_CLI_EXIT_STATUS_HPP
#define FENWOLD_CLI_EXIT_STATUS_HPP

namespace fenwold {

constexpr int kExitSuccess = 0;
constexpr int kExitDataFault = 1;    // bad data, a pair the format cannot hold
constexpr int kExitUsage = 2;        // bad arguments
constexpr int kExitSystemFault = 3;  // a file, a read or write, memory

}  // namespace fenwold

#endif
