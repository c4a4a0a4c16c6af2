#pragma once

// GLSL 1.20 sources of the difference view's program (compatibility
// profile, rectangle textures). Uniforms of the fragment program:
// first_image, second_image (texture units), first_area, second_area
// (x0, y0, x1, y1 of each image's own pixels in texels), gain, mark,
// threshold (16-bit plane values) and marker (colour).
extern const char kDifferenceVertexSource[];
extern const char kDifferenceFragmentSource[];
