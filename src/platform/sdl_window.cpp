// SDL2 providers of the display and window-system layers (to come).
