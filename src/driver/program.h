// The run of the windowed program, from the banner to the exit code. The
// caller has chosen the window system and the display provider.
#pragma once

int RunProgram(int argc, char** argv);
