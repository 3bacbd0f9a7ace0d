// Random streams with damaged patches, followed by a clean stream: every call comes back
// with a code, the loops end, and the clean pictures decode as written. Under the
// sanitizer build this shows that no damage reads or writes outside a buffer.
// SVAC3D_RANDOM_SEEDS=N runs N streams of each damage instead of the few that CI runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "dec_obj.h"
#include "support/decoder.h"
#include "support/host.h"
#include "svac3w/random_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Unit {
    size_t begin;  // first byte after the start code
    size_t end;
};

std::vector<Unit> units_of(const Bytes &b)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 <= b.size(); i++)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 1) starts.push_back(i);
    std::vector<Unit> u;
    for (size_t k = 0; k < starts.size(); k++) u.push_back({starts[k] + 4, k + 1 < starts.size() ? starts[k + 1] : b.size()});
    return u;
}

bool is_patch(const Bytes &b, const Unit &u)
{
    if (u.end - u.begin < 2) return false;
    const uint32_t t = b[u.begin + 1] & 0x1F;
    return t == 1 || t == 2 || t == 4 || t == 14;
}

enum class Damage { Truncate, RandomData, Drop };

Bytes damage(const Bytes &in, Damage kind, std::mt19937 &rng)
{
    Bytes out;
    for (const Unit &u : units_of(in)) {
        const size_t len = u.end - u.begin;
        const bool hit = is_patch(in, u) && rng() % 3 == 0;
        if (hit && kind == Damage::Drop) continue;
        out.insert(out.end(), {0, 0, 0, 1});
        size_t keep = len;
        if (hit && kind == Damage::Truncate) keep = 2 + rng() % (len - 1);
        const auto first = in.begin() + (ptrdiff_t)u.begin;
        out.insert(out.end(), first, first + (ptrdiff_t)keep);
        if (hit && kind == Damage::RandomData) {
            // The NAL header and the patch header's first bytes stay.
            for (size_t i = std::min<size_t>(4, len); i < len; i++) out[out.size() - len + i] = (uint8_t)rng();
        }
    }
    return out;
}

struct Outcome {
    std::vector<uint32_t> doi;
    std::vector<std::vector<uint32_t>> stats;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    bool unknown_result = false;
    bool stuck = false;
};

void take(Outcome &o, uint32_t r, const SVAC3D_OUT_ARGS &out)
{
    if (!test::is_known_result(r)) o.unknown_result = true;
    if (r == SVAC3D_OK && out.DecodeStatus == SVAC3D_STATUS_PICTURE) {
        o.doi.push_back(out.DecodeOrderIdx);
        o.stats.emplace_back(out.CuStat, out.CuStat + SVAC3D_CU_STAT_NUM);
        o.sizes.emplace_back(out.PicWidth, out.PicHeight);
    }
}

Outcome decode(void *h, const Bytes &data, bool au, size_t chunk)
{
    Outcome o;
    const auto seen = [&](uint32_t r, const SVAC3D_OUT_ARGS &out) { take(o, r, out); };
    o.stuck = (au ? test::feed_access_units(h, data, seen) : test::feed_stream(h, data, chunk, seen)).stuck;
    return o;
}

void waiting(const svac3d_dec_obj *dec, Outcome &o)
{
    std::vector<const svac3_frm *> w;
    for (int i = 0; i < dec->max_dpb; i++)
        if (dec->pb_frm[i].need_output) w.push_back(&dec->pb_frm[i]);
    std::sort(w.begin(), w.end(), [](const svac3_frm *a, const svac3_frm *b) { return a->dtr < b->dtr; });
    for (const svac3_frm *f : w) {
        o.doi.push_back(f->doi);
        o.stats.emplace_back(f->cu_stat, f->cu_stat + SVAC3D_CU_STAT_NUM);
        o.sizes.emplace_back(f->display_width, f->display_height);
    }
}

TEST(MalformedPatches, DamageThenACleanStream)
{
    std::mt19937 rng(99);
    svac3w::RandomStreamOptions clean_opt;
    clean_opt.pictures = 3;
    clean_opt.new_sequences = false;
    const char *env = std::getenv("SVAC3D_RANDOM_SEEDS");
    const uint32_t seeds = env && *env ? (uint32_t)std::strtoul(env, nullptr, 10) : 18;
    for (uint32_t seed = 1; seed <= seeds; seed++) {
        for (Damage kind : {Damage::Truncate, Damage::RandomData, Damage::Drop}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " damage " << (int)kind);
            const svac3w::RandomStream bad = svac3w::random_stream(seed);
            const svac3w::RandomStream clean = svac3w::random_stream(9000 + seed, clean_opt);
            Bytes data = damage(bad.bytes, kind, rng);
            data.insert(data.end(), clean.bytes.begin(), clean.bytes.end());

            test::Host host;
            if (HasFailure()) return;
            SVAC3D_INIT_PARAM p = host.param((int)std::max({114u, bad.max_width, clean.max_width}),
                                             (int)std::max({114u, bad.max_height, clean.max_height}));
            p.iMaxRefNum = (int32_t)std::max(bad.max_refs, clean.max_refs);
            p.eOutputOrder = SVAC3D_DECODE_ORDER;
            void *h = nullptr;
            ASSERT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
            const bool au = seed % 2 == 0;
            Outcome o = decode(h, data, au, au ? 0 : 1 + rng() % 3000);
            // The access-unit call hands out at most one picture per call and has no
            // draining: pictures that damage left unfinished until a later unit keep
            // every later one waiting. Those still waiting follow in decoding order.
            if (au) waiting(static_cast<svac3d_dec_obj *>(h), o);
            EXPECT_EQ(svac3d_destroy(h), SVAC3D_OK);
            EXPECT_TRUE(host.live.empty());
            EXPECT_FALSE(o.stuck);
            EXPECT_FALSE(o.unknown_result);
            // The clean pictures come out in order, as written. A damaged picture of the
            // same decode order may come out between them.
            size_t k = 0;
            for (size_t i = 0; i < o.doi.size() && k < clean.pictures.size(); i++) {
                const svac3w::ExpectedPicture &e = clean.pictures[k];
                if (o.doi[i] == e.decode_order_index && o.sizes[i] == std::make_pair(e.display_width, e.display_height) &&
                    o.stats[i] == std::vector<uint32_t>(e.cu_stat.begin(), e.cu_stat.end()))
                    k++;
            }
            EXPECT_EQ(k, clean.pictures.size()) << "clean pictures out";
            if (HasFailure()) return;
        }
    }
}

} // namespace
