// The test encoder's building blocks against their definitions: the distortion
// measures (SIMD paths against plain sums), the forward transform and quantiser against
// the decoder-side residual of the writer, the transform-domain error estimate the
// decisions rest on, and the SAO decisions applied by the writer's filter model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "cost.h"
#include "sao_decision.h"
#include "svac3w/residual_model.h"
#include "transform.h"

namespace {

struct Rng {
    uint32_t s;
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

std::vector<uint8_t> block(Rng &r, size_t n, int spread)
{
    std::vector<uint8_t> b(n);
    const int base = (int)(r.next() % 256);
    for (uint8_t &v : b) v = (uint8_t)std::clamp(base + (int)(r.next() % (2 * spread + 1)) - spread, 0, 255);
    return b;
}

TEST(Svac3encParts, DistortionMeasuresMatchTheirDefinitions)
{
    Rng r{9};
    for (uint32_t n : {4u, 8u, 16u, 32u})
        for (int spread : {3, 40, 255})
            for (int k = 0; k < 20; k++) {
                SCOPED_TRACE(testing::Message() << n << " spread " << spread);
                // Rows of 48 bytes: the blocks do not start on aligned addresses.
                const std::vector<uint8_t> a = block(r, 48 * n + 5, spread), b = block(r, 48 * n + 5, spread);
                const uint8_t *pa = a.data() + 3, *pb = b.data() + 5;
                uint64_t sad = 0, sse = 0;
                std::vector<int> d(n * n);
                for (uint32_t j = 0; j < n; j++)
                    for (uint32_t i = 0; i < n; i++) {
                        d[j * n + i] = pa[j * 48 + i] - pb[j * 48 + i];
                        sad += (uint64_t)std::abs(d[j * n + i]);
                        sse += (uint64_t)(d[j * n + i] * d[j * n + i]);
                    }
                EXPECT_EQ(svac3enc::sad(pa, 48, pb, 48, n, n), sad);
                EXPECT_EQ(svac3enc::sse(pa, 48, pb, 48, n, n), sse);
                // SATD: Hadamard coefficients of each 8x8 (4x4 for 4-sample blocks) tile by
                // the matrix definition, summed and halved per size.
                const uint32_t t = n == 4 ? 4 : 8;
                uint64_t satd = 0;
                for (uint32_t ty = 0; ty < n; ty += t)
                    for (uint32_t tx = 0; tx < n; tx += t) {
                        uint64_t s = 0;
                        for (uint32_t u = 0; u < t; u++)
                            for (uint32_t v = 0; v < t; v++) {
                                int64_t c = 0;
                                for (uint32_t j = 0; j < t; j++)
                                    for (uint32_t i = 0; i < t; i++) {
                                        const int sign = __builtin_popcount((u & j) ^ ((v & i) << 8)) % 2 ? -1 : 1;
                                        c += sign * d[(ty + j) * n + tx + i];
                                    }
                                s += (uint64_t)std::llabs(c);
                            }
                        satd += t == 4 ? (s + 1) / 2 : (s + 2) / 4;
                    }
                EXPECT_EQ(svac3enc::satd(pa, 48, pb, 48, n, n), satd);
            }
}

TEST(Svac3encParts, TransformAndQuantiserInvertThroughTheDecodersResidual)
{
    // At QP 0 the step is one in orthonormal units: rounded levels give the residual
    // back within a few samples (the inverse rounds twice). A transposed or misscaled
    // transform would not. Residuals stay within +-60, where no dequantised value or
    // intermediate sum reaches the 16-bit limits of the inverse.
    Rng r{5};
    for (uint32_t log2n = 2; log2n <= 5; log2n++) {
        const uint32_t n = 1u << log2n;
        for (int k = 0; k < 10; k++) {
            SCOPED_TRACE(n);
            std::vector<int16_t> res(n * n);
            for (uint32_t i = 0; i < n * n; i++) res[i] = (int16_t)((int)(r.next() % 121) - 60);
            std::vector<int32_t> coef(n * n);
            std::vector<int16_t> lv(n * n);
            svac3enc::forward_transform(res.data(), log2n, coef.data());
            svac3enc::quantise(coef.data(), log2n, 0, 0.5, lv.data());
            std::vector<int32_t> back(n * n);
            svac3w::block_residual(lv.data(), 0, log2n, back.data());
            double e2 = 0;
            int emax = 0;
            for (uint32_t i = 0; i < n * n; i++) {
                const int e = back[i] - res[i];
                e2 += e * e;
                emax = std::max(emax, std::abs(e));
            }
            EXPECT_LT(std::sqrt(e2 / (n * n)), 0.8);
            EXPECT_LE(emax, 3);
        }
        // A flat residual has a DC level only.
        std::vector<int16_t> flat(n * n, 37);
        std::vector<int32_t> coef(n * n);
        std::vector<int16_t> lv(n * n);
        svac3enc::forward_transform(flat.data(), log2n, coef.data());
        const svac3enc::QuantResult q = svac3enc::quantise(coef.data(), log2n, 16, 0.5, lv.data());
        EXPECT_EQ(q.nonzero, 1u);
        EXPECT_NE(lv[0], 0);
    }
}

TEST(Svac3encParts, ErrorEstimateFollowsTheReconstruction)
{
    // The decisions take the change of squared error from the coefficients; it must be
    // the change the decoder's reconstruction shows, at every size and a range of QPs.
    Rng r{21};
    for (uint32_t log2n = 2; log2n <= 5; log2n++)
        for (uint32_t qp : {8u, 24u, 40u}) {
            SCOPED_TRACE(testing::Message() << (1u << log2n) << " QP " << qp);
            const uint32_t n = 1u << log2n;
            std::vector<int16_t> res(n * n);
            for (uint32_t i = 0; i < n * n; i++) res[i] = (int16_t)((int)(r.next() % 121) - 60);
            std::vector<int32_t> coef(n * n);
            std::vector<int16_t> lv(n * n);
            svac3enc::forward_transform(res.data(), log2n, coef.data());
            const svac3enc::QuantResult q = svac3enc::quantise(coef.data(), log2n, qp, 0.5, lv.data());
            ASSERT_GT(q.nonzero, 0u);
            std::vector<int32_t> back(n * n);
            svac3w::block_residual(lv.data(), qp, log2n, back.data());
            double before = 0, after = 0;
            for (uint32_t i = 0; i < n * n; i++) {
                before += (double)res[i] * res[i];
                after += (double)(back[i] - res[i]) * (back[i] - res[i]);
            }
            const double est = svac3enc::coded_error_change(coef.data(), lv.data(), log2n, qp, q);
            EXPECT_NEAR(est, after - before, 0.05 * before + 2.0 * n * n);
        }
    // Eight QP steps double the step.
    for (uint32_t qp = 0; qp + 8 <= 63; qp++)
        EXPECT_NEAR(svac3enc::quant_step(qp + 8) / svac3enc::quant_step(qp), 2.0, 0.02) << qp;
}

TEST(Svac3encParts, SaoDecisionsRemoveABiasTheFilterModelThenRemoves)
{
    // The deblocked picture is the source shifted by +4 in one band of values and by a
    // peak pattern elsewhere: the decisions, applied by the writer's SAO model, must take
    // most of the error away, and equal CTUs merge.
    const uint32_t w = 96, h = 64;
    svac3w::Yuv src = svac3w::Yuv::filled(w, h, 0, 0, 0), deb = src;
    Rng r{3};
    for (uint32_t c = 0; c < 3; c++)
        for (uint32_t y = 0; y < src.h(c); y++)
            for (uint32_t x = 0; x < src.w(c); x++) {
                const uint8_t v = (uint8_t)(100 + r.next() % 24);
                src.at(c, x, y) = v;
                deb.at(c, x, y) = (uint8_t)(v + 4);
            }
    svac3w::FilterInput in = svac3w::FilterInput::sized(w, h);
    in.patch_sao.at(0) = {true, true, true};
    svac3enc::SaoCounts counts;
    const std::vector<svac3w::SaoDecision> d = svac3enc::decide_sao(src, deb, in, 10.0, &counts);
    ASSERT_EQ(d.size(), 6u);
    for (size_t k = 0; k < d.size(); k++) {
        svac3w::SaoRecord &rec = in.sao[k];
        // Merged CTUs take their neighbour's resolved parameters, as the parser does.
        const svac3w::SaoDecision &s = d[k];
        for (uint32_t c = 0; c < 3; c++) {
            rec.mode[c] = (uint8_t)s.comp[c].mode;
            rec.eo_class[c] = (uint8_t)s.comp[c].eo_class;
            rec.bo_start[c] = (uint8_t)s.comp[c].band;
            for (int i = 0; i < 4; i++) rec.offset[c][(size_t)i + 1] = (int8_t)s.comp[c].offsets[(size_t)i];
        }
    }
    const svac3w::Yuv out = svac3w::sao(in, deb);
    double before = 0, after = 0;
    for (uint32_t c = 0; c < 3; c++)
        for (size_t i = 0; i < src.plane[c].size(); i++) {
            before += std::pow(deb.plane[c][i] - src.plane[c][i], 2);
            after += std::pow(out.plane[c][i] - src.plane[c][i], 2);
        }
    EXPECT_LT(after, 0.1 * before);
    EXPECT_GT(counts.merged, 0u);
    EXPECT_GT(counts.band, 0u);
}

} // namespace
