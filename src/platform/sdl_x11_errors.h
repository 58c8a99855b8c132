#pragma once

namespace platform {

// Keeps a late wake-up of SDL's event wait from ending the program; see the
// source for why. Call once SDL's video has started on X11; harmless elsewhere.
void ToleratePostDestroyWakeups();

}  // namespace platform
