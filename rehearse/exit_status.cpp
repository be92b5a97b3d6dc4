/*
 * Folds a setup exit code into one byte, so 256 gives 1, not 0.
 */
#include "rehearse/exit_status.h"

namespace rehearse {

int ProcessStatusFor(int setupCode) {
  if (setupCode == 0) return 0;
  int low = static_cast<int>(static_cast<unsigned>(setupCode) & 0xFF);
  return low > kStatusNoSetupRan ? low : kStatusSeeLastLine;
}

}  // namespace rehearse
