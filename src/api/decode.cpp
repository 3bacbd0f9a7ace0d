// Decode calls: the stream call with its stream buffer and end mode, and the
// access-unit call.
#include "api/decode.h"
#include "api/handles.h"

#include <cstddef>

#include "bitstream/nal.h"
#include "common/log.h"
#include "common/secmem.h"
#include "dec_obj.h"
#include "picture/output.h"
#include "picture/picture.h"

namespace {

constexpr u64 NO_TIME_STAMP = ~0ull;
constexpr u32 KEPT_TAIL = START_CODE_LEN - 1;  // enough to find a start code split over two chunks

bool is_error(u32 r) { return r != SVAC3D_OK && r != NAL_PIC_BOUNDARY; }

// T0 is what a picture started during this call receives; T1..T3 are the stamps
// of earlier calls, newest first.
void advance_time_stamps(svac3d_dec_obj *dec, u64 ts, u32 mode)
{
    u64 &t0 = dec->pic_time_stamp;
    u64 &t1 = dec->time_stamp_hist[0];
    u64 &t2 = dec->time_stamp_hist[1];
    u64 &t3 = dec->time_stamp_hist[2];
    u64 v;
    if (t0 == NO_TIME_STAMP) {
        t0 = t1 = t2 = ts;
        v = ts;
    } else {
        v = t2;
        // The pool decodes one picture late, so its pictures get a stamp one call older.
        t0 = dec->thread_mode == SVAC3D_SINGLE_THREAD ? t2 : t3;
    }
    t3 = v;
    if (mode == SVAC3D_DECODE_NORMAL) {
        t2 = t1;
        t1 = ts;
    }
}

// Keeps the held bytes from pos on, moved to the front of the buffer.
u32 keep_from(svac3d_dec_obj *dec, u32 pos)
{
    dec->stream_scanned = 0;
    if (pos == 0) return SVAC3D_OK;
    SVAC3D_SEC_CHECK(dec, sec_memmove(dec->stream_buf, dec->stream_buf_size, dec->stream_buf + pos,
                                      dec->stream_held - pos));
    dec->stream_held -= pos;
    return SVAC3D_OK;
}

void drop_held(svac3d_dec_obj *dec)
{
    dec->stream_held = 0;
    dec->stream_scanned = 0;
}

// Keeps an unfinished unit (or start-code-less bytes) for the next call and
// remembers how far they were searched, so small chunks are not searched again.
u32 keep_unfinished(svac3d_dec_obj *dec, u32 pos)
{
    const u32 r = keep_from(dec, pos);
    if (r == SVAC3D_OK) dec->stream_scanned = dec->stream_held;
    return r;
}

// First position worth searching from: every start position p with p + 4 <= the
// searched length was examined by an earlier call (position 0 is always tested).
u32 search_from(const svac3d_dec_obj *dec, u32 from)
{
    const u32 scanned = dec->stream_scanned < dec->stream_held ? dec->stream_scanned : dec->stream_held;
    const u32 resume = scanned > START_CODE_LEN - 1 ? scanned - (START_CODE_LEN - 1) : 0;
    return from < resume ? resume : from;
}

bool start_code_at(const svac3d_dec_obj *dec, u32 pos)
{
    const u8 *p = dec->stream_buf + pos;
    return dec->stream_held - pos >= START_CODE_LEN && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1;
}

bool find_start(svac3d_dec_obj *dec, u32 from, u32 *pos)
{
    i32 off = -1;
    u32 sc_len = 0;
    if (from >= dec->stream_held) return false;
    if (!FindNalStart(dec->stream_buf + from, dec->stream_held - from, &off, &sc_len)) return false;
    *pos = from + (u32)off;
    return true;
}

// Decodes the finished units among the held bytes. Sets *done when the call has
// to return (a picture or a failed unit); returns the call's result then.
u32 decode_held(svac3d_dec_obj *dec, SVAC3D_OUT_ARGS *out, bool *done)
{
    *done = false;
    const i32 now = dec->output_order == SVAC3D_DECODE_ORDER ? 1 : 0;
    u32 s = 0;
    if (!start_code_at(dec, 0) && !find_start(dec, search_from(dec, 1), &s)) {
        if (dec->stream_held == dec->stream_buf_size) return keep_unfinished(dec, dec->stream_held - KEPT_TAIL);
        dec->stream_scanned = dec->stream_held;
        return SVAC3D_OK;
    }
    for (;;) {
        u32 n = 0;
        const u32 from = s == 0 ? search_from(dec, START_CODE_LEN) : s + START_CODE_LEN;
        if (!find_start(dec, from, &n)) {
            // The unit at s is unfinished. One that fills the whole buffer is dropped, up
            // to its next start code; the rest of it arrives without one and goes silently.
            if (s == 0 && dec->stream_held == dec->stream_buf_size) {
                *done = true;
                const u32 k = keep_unfinished(dec, dec->stream_held - KEPT_TAIL);
                return k != SVAC3D_OK ? k : svac3_drop_long_nal(dec);
            }
            return keep_unfinished(dec, s);
        }
        if (n == s + START_CODE_LEN) {
            s = n;
            continue;
        }
        u8 *nal = dec->stream_buf + s + START_CODE_LEN;
        const u32 len = n - (s + START_CODE_LEN);
        u32 r = DecodeNalUnit(dec, nal, len, START_CODE_LEN);
        if (r == NAL_PIC_BOUNDARY) {
            if (svac3_dpb_display_pic(dec, now, out) == 0) {
                // The picture header stays held for the next call.
                *done = true;
                return keep_from(dec, s);
            }
            // The boundary is reported once per unit, so the second hand-in decodes
            // it; a unit that stops again is dropped rather than looped on.
            r = DecodeNalUnit(dec, nal, len, START_CODE_LEN);
            if (r == NAL_PIC_BOUNDARY) r = SVAC3D_OK;
        }
        if (r != SVAC3D_OK) {
            *done = true;
            const u32 k = keep_from(dec, n);
            return k != SVAC3D_OK ? k : r;
        }
        s = n;
    }
}

u32 decode_normal(svac3d_dec_obj *dec, const SVAC3D_IN_ARGS *in, SVAC3D_OUT_ARGS *out)
{
    const u8 *src = in->pStream;
    u32 left = in->StreamLen;
    for (;;) {
        const u32 room = dec->stream_buf_size - dec->stream_held;
        const u32 n = left < room ? left : room;
        if (sec_memcpy(dec->stream_buf + dec->stream_held, room, src, n) != 0) {
            SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "[%s %d] sec func failed!\n", "IREZA3RarodeFrameModeDecode", 832);
            return (u32)-1;
        }
        dec->stream_held += n;
        out->UsedLen += n;
        src += n;
        left -= n;
        bool done = false;
        const u32 r = decode_held(dec, out, &done);
        if (done || r != SVAC3D_OK) return r;
        if (left == 0) break;
    }
    out->DecodeStatus = SVAC3D_STATUS_NEED_DATA;
    return SVAC3D_NEED_DATA;
}

// Hands the held unit in as the stream's last and returns its result; the held
// bytes stay only when it stopped at a picture boundary.
u32 decode_last_held(svac3d_dec_obj *dec)
{
    u32 s = 0;
    if (dec->stream_held == 0 || !find_start(dec, 0, &s)) {
        drop_held(dec);
        return SVAC3D_OK;
    }
    if (dec->thread_mode != SVAC3D_SINGLE_THREAD) dec->nal_list.next_state = 1;
    const u32 len = dec->stream_held - (s + START_CODE_LEN);
    // A bare start code at the end holds no unit: nothing to read.
    if (len == 0) {
        drop_held(dec);
        return SVAC3D_OK;
    }
    const u32 r = DecodeNalUnit(dec, dec->stream_buf + s + START_CODE_LEN, len, START_CODE_LEN);
    if (r != NAL_PIC_BOUNDARY) drop_held(dec);
    return r;
}

void display_now(svac3d_dec_obj *dec, SVAC3D_OUT_ARGS *out)
{
    out->DecodeStatus = svac3_dpb_display_pic(dec, 1, out) == 0 ? SVAC3D_STATUS_PICTURE : SVAC3D_STATUS_NO_PICTURE;
}

u32 decode_end(svac3d_dec_obj *dec, SVAC3D_IN_ARGS *in, SVAC3D_OUT_ARGS *out)
{
    const u32 r = decode_last_held(dec);
    // No patch can follow the stream's end: a picture still open is finished and
    // handed out with the rest.
    if (r != NAL_PIC_BOUNDARY && dec->thread_mode == SVAC3D_SINGLE_THREAD) (void)svac3_finish_picture(dec);
    if (is_error(r)) return r;
    if (svac3_dpb_display_pic(dec, 1, out) == 0) {
        out->DecodeStatus = SVAC3D_STATUS_PICTURE;
        return SVAC3D_OK;
    }
    out->DecodeStatus = SVAC3D_STATUS_NO_PICTURE;
    if (dec->thread_mode == SVAC3D_SINGLE_THREAD || dec->au_mode == 1) {
        drop_held(dec);
        return SVAC3D_OK;
    }
    if (r == NAL_PIC_BOUNDARY) {
        // Its error is not passed on: the next end call goes on draining.
        (void)svac3d_decode_flush(dec, &in->DecodeMode, out);
        if (out->DecodeStatus != SVAC3D_STATUS_NO_PICTURE) return SVAC3D_OK;
    }
    dec->nal_list.bs_size = 0;
    dec->nal_list.decode_idx = 0;
    dec->nal_list.nal_num = 0;
    dec->boundary_passed = 0;
    drop_held(dec);
    return SVAC3D_OK;
}

u32 check_stream_args(svac3d_dec_obj *dec, const SVAC3D_IN_ARGS *in, const SVAC3D_OUT_ARGS *out)
{
    if (!in) {
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "ISVAC3D_Decode : pstInArgs is NULL !\n");
        return SVAC3D_ERR_INVALID_ARG;
    }
    if (!in->pStream) {
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "ISVAC3D_Decode : pstInArgs->pStream is NULL !\n");
        return SVAC3D_ERR_INVALID_ARG;
    }
    if (!out) {
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "ISVAC3D_Decode : pstOutArgs is NULL !\n");
        return SVAC3D_ERR_INVALID_ARG;
    }
    if (in->DecodeMode > SVAC3D_DECODE_END) {
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "ISVAC3D_Decode : DecodeMode input is error !\n");
        return SVAC3D_ERR_INVALID_ARG;
    }
    if (in->DecodeMode == SVAC3D_DECODE_END && in->StreamLen != 0) {
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "ISVAC3D_Decode : SVAC3D_DECODE_END with StreamLen !=0 is error !\n");
        return SVAC3D_ERR_INVALID_ARG;
    }
    return SVAC3D_OK;
}

} // namespace

u32 svac3d_decode_flush(svac3d_dec_obj *dec, u32 *decode_mode, SVAC3D_OUT_ARGS *out)
{
    u32 s = 0;
    if (dec->stream_held == 0 || !find_start(dec, 0, &s)) {
        drop_held(dec);
        display_now(dec, out);
        return SVAC3D_OK;
    }
    const u32 r = decode_last_held(dec);
    if (is_error(r)) return r;
    if (r == NAL_PIC_BOUNDARY && *decode_mode != SVAC3D_DECODE_END) {
        out->DecodeStatus = SVAC3D_STATUS_NEED_DATA;
        return SVAC3D_OK;
    }
    display_now(dec, out);
    return SVAC3D_OK;
}

extern "C" {

SVAC3D_API uint32_t svac3d_decode_stream(void *hHandle, SVAC3D_IN_ARGS *pstInArgs, SVAC3D_OUT_ARGS *pstOutArgs)
{
    if (!hHandle) return SVAC3D_ERR_INVALID_ARG;
    if (!svac3d_handle_live(hHandle)) return SVAC3D_ERR_HANDLE;
    auto *dec = (svac3d_dec_obj *)hHandle;
    if (dec->magic != SVAC3D_HANDLE_MAGIC) return SVAC3D_ERR_HANDLE;
    const u32 ret = check_stream_args(dec, pstInArgs, pstOutArgs);
    if (ret != SVAC3D_OK) return ret;

    advance_time_stamps(dec, pstInArgs->TimeStamp, pstInArgs->DecodeMode);
    pstOutArgs->DecodeStatus = SVAC3D_STATUS_NONE;
    pstOutArgs->UsedLen = 0;
    if (pstInArgs->DecodeMode == SVAC3D_DECODE_END) return decode_end(dec, pstInArgs, pstOutArgs);
    return decode_normal(dec, pstInArgs, pstOutArgs);
}

SVAC3D_API uint32_t svac3d_decode_au(void *hHandle, SVAC3D_IN_ARGS *pstInArgs, SVAC3D_OUT_ARGS *pstOutArgs)
{
    if (!pstInArgs || !hHandle) return SVAC3D_ERR_INVALID_ARG;
    pstInArgs->DecodeMode = SVAC3D_DECODE_NORMAL;
    if (!svac3d_handle_live(hHandle)) return SVAC3D_ERR_HANDLE;
    auto *dec = (svac3d_dec_obj *)hHandle;
    if (dec->magic != SVAC3D_HANDLE_MAGIC) return SVAC3D_ERR_HANDLE;
    if (!pstInArgs->pStream) {
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "ISVAC3D_Decode : pstInArgs->pStream is NULL !\n");
        return SVAC3D_ERR_INVALID_ARG;
    }
    if (!pstOutArgs) {
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "ISVAC3D_Decode : pstOutArgs is NULL !\n");
        return SVAC3D_ERR_INVALID_ARG;
    }

    dec->au_last_nal = 0;
    dec->pic_finished = 0;
    dec->au_mode = 1;
    pstOutArgs->DecodeStatus = SVAC3D_STATUS_NO_PICTURE;
    dec->pic_time_stamp = pstInArgs->TimeStamp;

    u8 *const end = pstInArgs->pStream + pstInArgs->StreamLen;
    i32 off = -1;
    u32 sc_len = 0;
    u8 *sc = FindNalStart(pstInArgs->pStream, pstInArgs->StreamLen, &off, &sc_len);
    if (!sc) return SVAC3D_ERR_INVALID_ARG;
    pstOutArgs->UsedLen = 0;

    u32 r = SVAC3D_OK;
    u8 *nal = sc + START_CODE_LEN;
    for (;;) {
        u8 *next = FindNalStart(nal, (u32)(end - nal), &off, &sc_len);
        const u32 len = (u32)((next ? next : end) - nal);
        if (!next) dec->au_last_nal = 1;
        if (len <= 1) return SVAC3D_ERR_INVALID_ARG;
        // Every unit of an access unit is decoded at once: no boundary stop.
        dec->boundary_passed = 1;
        r = DecodeNalUnit(dec, nal, len, START_CODE_LEN);
        pstOutArgs->UsedLen += len + (next ? START_CODE_LEN : 0);
        if (!next) break;
        nal = next + START_CODE_LEN;
    }
    // The access unit holds all patches of its picture: one still open has lost its last.
    if (dec->rec_frame_status.cur_frm) (void)svac3_finish_picture(dec);
    if (dec->pic_finished == 1 && svac3_dpb_display_pic(dec, 1, pstOutArgs) == 0) r = SVAC3D_OK;
    if (r == SVAC3D_OK) dec->au_mode = 0;
    return r;
}

} // extern "C"
