// SAO parameters of one CTU, one record per CTU in the picture's SAO map. The
// parser writes them; SAO reads them and marks each component it has applied.
#pragma once
#include "common/types.h"

constexpr u8 SAO_MODE_OFF = 0;
constexpr u8 SAO_MODE_BO = 1;
constexpr u8 SAO_MODE_EO = 2;
constexpr u8 SAO_MODE_BO_DONE = 3;
constexpr u8 SAO_MODE_EO_DONE = 4;

constexpr u8 SAO_EO_0 = 0;
constexpr u8 SAO_EO_90 = 1;
constexpr u8 SAO_EO_135 = 2;
constexpr u8 SAO_EO_45 = 3;

struct svac3_sao_param {
    u8 sao_mode[3];       // per component Y, Cb, Cr
    u8 eo_class[3];       // set for SAO_MODE_EO only
    u8 bo_start[3];       // first of the four offset bands, 0..31; SAO_MODE_BO only
    i8 sao_offset[3][5];  // entry 0 is always 0: the category without correction
};
static_assert(sizeof(svac3_sao_param) == 24);
