#pragma once

namespace platform {

// Keeps a late wake-up of SDL's event wait from ending the program; see the
// source for why. Call before SDL starts its video; harmless off X11.
void ToleratePostDestroyWakeups();

}  // namespace platform
