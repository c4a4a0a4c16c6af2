#pragma once

// GLSL 1.20 sources of the difference view's program (compatibility
// profile, rectangle textures). Uniforms of the fragment program:
// first_image, second_image (texture units); plane_size (texels of the
// planes both textures hold); first_area, second_area (x0, y0, x1, y1 of
// each image's own pixels in texels); style (difference_style::id); scale
// (per channel, the factor of a difference in texture units 0..1: the gain,
// or 1 / the pair's largest difference); peak (heat map: the largest
// difference, texture units); unit (one image unit in texture units);
// log_scale; single (a one-channel view: the textures hold grey levels);
// ramp (the heat map's stops); mark, threshold (16-bit plane values) and
// marker (colour); map_image (texture unit of the map styles' values, map
// units) and map_area (x0, y0, x1, y1 of the texels with a map value; the
// hatch elsewhere), with peak then the map value at the ramp's end.
extern const char kDifferenceVertexSource[];
extern const char kDifferenceFragmentSource[];
