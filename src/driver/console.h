// Console helpers of the driver.
#pragma once

// Writes "Press any key to continue . . . ", waits for one key press (or for
// the end of standard input), then ends the line. Never hangs when standard
// input is not a terminal.
void Pause();
