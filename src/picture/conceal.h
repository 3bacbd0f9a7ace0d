// CTUs of the open picture that no patch decoded: lost, cut short or refused patches.
// They get one fixed sample value and neutral map entries, so that the picture, its
// later neighbours and pictures predicted from it never show what an older picture
// left in the frame.
#pragma once
#include "common/types.h"

struct svac3d_dec_obj;

// Luma and chroma value of a CTU no patch decoded: mid-grey.
constexpr u8 FILL_SAMPLE = 128;

// Fills the CTUs not decoded so far of every patch before patch idx, before that patch
// decodes next to them. Returns the number of CTUs filled.
u32 svac3_fill_before_patch(svac3d_dec_obj *dec, u32 idx);
// Fills every CTU of the open picture not decoded; the number filled.
u32 svac3_fill_rest(svac3d_dec_obj *dec);
// Grid patch of CTU (rx, ry) in the open picture.
u32 svac3_patch_of_ctu(const svac3d_dec_obj *dec, u32 rx, u32 ry);
