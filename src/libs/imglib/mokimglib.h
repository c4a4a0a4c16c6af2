#pragma once

// MokImgLib: the image library.
#include "mok_decode.h"
#include "mok_video.h"
#include "mok_orientation.h"
#include "mokq_frame_image_stat.h"
#include "mokq_compare_mask.h"
#include "mokq_difference_histogram.h"
#include "mokq_image_compare.h"
#include "mok_frame_listing.h"
#include "mokq_image_delta_e.h"
#include "mokq_image_ssim.h"
#include "mokq_image_dual_set.h"
#include "mokq_image_info.h"
#include "mokq_matrix.h"
#include "mokq_texture.h"
#include "mokq_view_geometry.h"
