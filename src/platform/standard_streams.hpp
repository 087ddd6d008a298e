// SPDX-License-Identifier: MIT
// Makes the three standard descriptors safe to use before anything opens.
#ifndef FENWOLD_PLATFORM_STANDARD_STREAMS_HPP
#define FENWOLD_PLATFORM_STANDARD_STREAMS_HPP

namespace fenwold {

// Opens a closed descriptor 0 or 2 on /dev/null, so no file the program
// opens can take its place, and ignores SIGPIPE, so a closed console shows
// as a failed write.  Returns false when descriptor 1 is closed: the run
// cannot use its console.
bool PrepareStandardStreams();

}  // namespace fenwold

#endif
