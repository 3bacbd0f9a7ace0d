#include "support/ctu_watch.h"

#include <cassert>

#include "inter/inter_pred.h"
#include "intra/intra_rec.h"
#include "loopfilter/deblock.h"
#include "loopfilter/sao.h"
#include "parse/ctu_decode.h"

namespace test {
namespace {

CtuWatch *g_watch = nullptr;

} // namespace

ScopedCtuWatch::ScopedCtuWatch(CtuWatch w)
{
    assert(!g_watch);
    g_watch = new CtuWatch(std::move(w));
}

ScopedCtuWatch::~ScopedCtuWatch()
{
    delete g_watch;
    g_watch = nullptr;
}

} // namespace test

// The linker sends the library's calls to the __wrap_ names and gives the originals the
// __real_ names; the asm labels spell the mangled names.
u32 real_decode_ctu(svac3d_dec_obj *, svac3_ctu *) __asm__("__real__Z10decode_ctuP14svac3d_dec_objP9svac3_ctu");
void real_intra_pred(svac3d_dec_obj *, svac3_ctu *, u32, u32, u32) __asm__(
    "__real__Z10intra_predP14svac3d_dec_objP9svac3_ctujjj");
u32 real_inter_pred(svac3d_dec_obj *, svac3_ctu *, u32, u32, u32) __asm__(
    "__real__Z10inter_predP14svac3d_dec_objP9svac3_ctujjj");
void real_get_boundary_strength_skip(svac3d_dec_obj *, svac3_ctu *, u32, u32, u32, u8 *, u8 *) __asm__(
    "__real__Z26get_boundary_strength_skipP14svac3d_dec_objP9svac3_ctujjjPhS3_");
u32 real_deblock_filter(svac3d_dec_obj *, svac3_ctu *, u32, u32, u8 *, u8 *) __asm__(
    "__real__Z14deblock_filterP14svac3d_dec_objP9svac3_ctujjPhS3_");
u32 real_sao_filter(svac3d_dec_obj *, svac3_ctu *, u32, u32) __asm__("__real__Z10sao_filterP14svac3d_dec_objP9svac3_ctujj");

u32 wrap_decode_ctu(svac3d_dec_obj *ctx, svac3_ctu *ctu) __asm__("__wrap__Z10decode_ctuP14svac3d_dec_objP9svac3_ctu");
void wrap_intra_pred(svac3d_dec_obj *, svac3_ctu *, u32, u32, u32) __asm__(
    "__wrap__Z10intra_predP14svac3d_dec_objP9svac3_ctujjj");
u32 wrap_inter_pred(svac3d_dec_obj *, svac3_ctu *, u32, u32, u32) __asm__(
    "__wrap__Z10inter_predP14svac3d_dec_objP9svac3_ctujjj");
void wrap_get_boundary_strength_skip(svac3d_dec_obj *, svac3_ctu *, u32, u32, u32, u8 *, u8 *) __asm__(
    "__wrap__Z26get_boundary_strength_skipP14svac3d_dec_objP9svac3_ctujjjPhS3_");
u32 wrap_deblock_filter(svac3d_dec_obj *, svac3_ctu *, u32, u32, u8 *, u8 *) __asm__(
    "__wrap__Z14deblock_filterP14svac3d_dec_objP9svac3_ctujjPhS3_");
u32 wrap_sao_filter(svac3d_dec_obj *, svac3_ctu *, u32, u32) __asm__("__wrap__Z10sao_filterP14svac3d_dec_objP9svac3_ctujj");

using test::g_watch;

u32 wrap_decode_ctu(svac3d_dec_obj *ctx, svac3_ctu *ctu)
{
    if (g_watch && g_watch->parsed) g_watch->parsed(ctx, ctu);
    return real_decode_ctu(ctx, ctu);
}

void wrap_intra_pred(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 cu, u32 off, u32 tu)
{
    if (g_watch && g_watch->reconstruct) g_watch->reconstruct(cu, off, tu, false);
    if (!g_watch || g_watch->run_reconstruction) real_intra_pred(ctx, ctu, cu, off, tu);
}

u32 wrap_inter_pred(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 cu, u32 off, u32 tu)
{
    if (g_watch && g_watch->reconstruct) g_watch->reconstruct(cu, off, tu, true);
    if (!g_watch || g_watch->run_reconstruction) return real_inter_pred(ctx, ctu, cu, off, tu);
    return 0;
}

void wrap_get_boundary_strength_skip(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 x0, u32 y0, u32 size, u8 *v, u8 *h)
{
    if (g_watch && g_watch->strength) g_watch->strength(x0, y0, size);
    real_get_boundary_strength_skip(ctx, ctu, x0, y0, size, v, h);
}

u32 wrap_deblock_filter(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 x, u32 y, u8 *v, u8 *h)
{
    if (g_watch && g_watch->deblock) g_watch->deblock(x, y);
    return real_deblock_filter(ctx, ctu, x, y, v, h);
}

u32 wrap_sao_filter(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 x, u32 y)
{
    if (g_watch && g_watch->sao) g_watch->sao(x, y);
    return real_sao_filter(ctx, ctu, x, y);
}
