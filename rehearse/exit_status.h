// The rehearsal tool's process status for the setup's exit code. A POSIX process status keeps
// only 8 bits, so Windows Installer's codes cannot pass whole: the full code goes into the JSON
// ("result" record) and onto the transcript's last line, and the status is its low byte, except
// where that byte would read as success or as one of the tool's own codes.
#pragma once

namespace rehearse {

// The tool's own codes: 2 a refusal (nothing ran), 3 the restart limit, 4 --restart whose logon
// started no setup, 1 a setup code whose low byte is one of 0 to 4 (the full code is on the last
// line).
inline constexpr int kStatusSeeLastLine = 1, kStatusRefused = 2, kStatusRestartLimit = 3, kStatusNoSetupRan = 4;

// 0 for 0; the low byte (1602: 66, 1603: 67, 1618: 82, 1639: 103, 1641: 105, 3010: 194) when it
// is 5 or more; else kStatusSeeLastLine.
int ProcessStatusFor(int setupCode);

}  // namespace rehearse
