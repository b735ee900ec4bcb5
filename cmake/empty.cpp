// SPDX-License-Identifier: GPL-3.0-or-later
// An empty translation unit for a subsystem that has no module yet.
