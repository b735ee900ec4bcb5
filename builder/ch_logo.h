// SPDX-License-Identifier: GPL-3.0-or-later
// The program's logo, drawn with Cairo at build time and kept as a JPEG
// picture named "kivaro" in the data library (shown by the About window in
// LOGO_ROWS text rows).
#pragma once

#include <cairo.h>

#include <string>

#include "core/ch_err.h"

constexpr int LOGO_WIDTH = 360;   // pixels
constexpr int LOGO_HEIGHT = 120;
constexpr int LOGO_ROWS = 3;
constexpr int LOGO_JPEG_QUALITY = 90;  // 0..100, higher = larger and sharper

// The logo as JPEG bytes; KV_ERROR (reason in *error) when drawing or
// compressing fails.
KVStatus DataLogoJpeg(std::string *jpeg, std::string *error);

// The program's icon, the logo's seal: a PNG of size × size pixels, or an SVG
// (the hicolor theme's "scalable" size) at ICON_SVG_SIZE points.
constexpr double ICON_MARGIN = 0.0625;  // of the side, on each edge
constexpr int ICON_SVG_SIZE = 256;
KVStatus DataIconPng(int size, const std::string &path, std::string *error);
KVStatus DataIconSvg(const std::string &path, std::string *error);

// An RGB24 Cairo image surface compressed as JPEG at the quality (0..100);
// false when the surface holds an error.  Build-time pictures (the logo, the
// toolbar decorations) are written this way.
bool DataSurfaceJpeg(cairo_surface_t *surface, int quality, std::string *jpeg);
