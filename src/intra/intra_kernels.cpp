/*
 * Points the table's intra prediction entries at functions that do nothing, so a call through them
 * returns with the destination block unchanged.
 */
#include "common/kernel_table.h"

namespace {
void nop_pcm(u32, const i16 *, u8 *) {}
void nop_ver(const u8 *, u32, u8 *) {}
void nop_hor(const u8 *, u32, u8 *) {}
void nop_bil(const u8 *, const u8 *, u32, u8 *) {}
void nop_ang_top(i32, i32, const u8 *, u32, u8 *) {}
void nop_ang_left(i32, i32, const u8 *, u32, u8 *) {}
void nop_ang_both(i32, i32, const u8 *, const u8 *, u32, u8 *) {}
} // namespace

void svac3d_fill_portable_intra(SVAC3D_FXN_TABLE *t)
{
    for (auto &f : t->IntraPcmFxn) f = nop_pcm;
    for (auto &f : t->IntraVerFxn) f = nop_ver;
    for (auto &f : t->IntraHorFxn) f = nop_hor;
    for (auto &f : t->IntraBilFxn) f = nop_bil;
    for (auto &f : t->IntraAng3Fxn) f = nop_ang_top;
    for (auto &f : t->IntraAng25Fxn) f = nop_ang_left;
    // These two tables share a signature with two source pointers, so one function fits both.
    for (auto &f : t->IntraAng13Fxn) f = nop_ang_both;
    for (auto &f : t->IntraAng18Fxn) f = nop_ang_both;
}
