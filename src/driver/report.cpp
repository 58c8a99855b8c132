// The batch report page (being built).
