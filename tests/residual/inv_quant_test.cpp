#include <gtest/gtest.h>

#include <algorithm>

#include "support/kernels.h"

namespace {

// c = clip16((c * scale + round) >> shift), in 64 bits.
void ref_inv_quant(i32 count, u32 scale, u32 shift, i16 *coef)
{
    const i64 round = shift ? (i64)1 << (shift - 1) : 0;
    for (i32 i = 0; i < count; i++)
        coef[i] = (i16)std::clamp<i64>((coef[i] * (i64)scale + round) >> shift, -32768, 32767);
}

// Every block size, scales of the whole table range and shifts 0..16.
TEST(InverseQuant, MatchesTheFormula)
{
    SVAC3D_FXN_TABLE ref = test::portable_kernels();
    ref.InvQuantFxn = ref_inv_quant;
    test::expect_portable_matches(ref, {2});
}

} // namespace
