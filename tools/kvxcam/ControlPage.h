// The control page's files, embedded in the program (tools/kvxcam/page): plain HTML, CSS and
// JavaScript that fetch nothing but this server's own paths.
#pragma once

extern const char kControlPage_html[];
extern const char kControlPage_css[];
extern const char kControlPage_js[];
extern const char kControlPage_icon[];  // SVG
