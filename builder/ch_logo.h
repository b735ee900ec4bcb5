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

// An RGB24 Cairo image surface compressed as JPEG at the quality (0..100);
// false when the surface holds an error.  Build-time pictures (the logo, the
// toolbar decorations) are written this way.
bool DataSurfaceJpeg(cairo_surface_t *surface, int quality, std::string *jpeg);
