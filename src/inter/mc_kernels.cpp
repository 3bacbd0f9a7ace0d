#include "common/kernel_table.h"

namespace {
void nop_luma_mc(u8 *, i32, const u8 *, i32, i32, i32) {}
void nop_chroma_mc(u8 *, i32, const u8 *, i32, i32, i32, i32, i32) {}
void nop_luma_mc16(i16 *, i32, const u8 *, i32, i32, i32) {}
void nop_chroma_mc16(i16 *, i32, const u8 *, i32, i32, i32, i32, i32) {}
void nop_luma_avg(u8 *, i32, const u8 *, i32, const i16 *, i32, i32, i32) {}
void nop_chroma_avg(u8 *, i32, const u8 *, i32, const i16 *, i32, i32, i32, i32) {}
} // namespace

void svac3d_fill_portable_inter(SVAC3D_FXN_TABLE *t)
{
    for (auto &f : t->QuarterPelUnWpFxn) f = nop_luma_mc;
    for (auto &f : t->EighthPelUnWpFxn) f = nop_chroma_mc;
    for (auto &f : t->QuarterPelWpFxn) f = nop_luma_mc16;
    for (auto &f : t->QuarterPelWpAvgFxn) f = nop_luma_avg;
    for (auto &f : t->EighthPelWpFxn) f = nop_chroma_mc16;
    for (auto &f : t->EighthPelWpAvgFxn) f = nop_chroma_avg;
}
