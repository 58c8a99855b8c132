// The process-wide state of the graphics and the turtle, as a fresh process
// has it: for tests that run the window's parts in place, before and after.
#pragma once

#include "graphics/manager.h"
#include "graphics/window.h"
#include "turtle/turtle.h"

inline void ResetProcessGlobals() {
    g_instance = nullptr;
    g_window = nullptr;
    g_quit = false;
    g_manager = nullptr;
    g_turtle = nullptr;
    g_canvasWidth = 0;
    g_canvasHeight = 0;
    g_adapter = 0;
}
