// Safe mode for other people's scripts (being built).
