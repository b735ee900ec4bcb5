// An empty translation unit for a subsystem that has no module yet.
