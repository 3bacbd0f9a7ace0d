// A decoder whose pictures are opened and closed the way the patch driver does it:
// picture header parsed from writer output, a patch header, then picture start, the
// reference lists and picture end, called directly.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bitstream/header_fixture.h"
#include "picture/dpb.h"
#include "picture/extend.h"
#include "picture/frame_status.h"
#include "picture/output.h"
#include "picture/picture.h"

namespace test {

class PictureTest : public HeaderTest {
protected:
    // Re-creates the decoder; the header records are gone afterwards.
    void create_with(int max_w, int max_h, int max_ref)
    {
        if (dec) svac3d_destroy(dec);
        dec = nullptr;
        SVAC3D_INIT_PARAM p = host.param(max_w, max_h);
        p.iMaxRefNum = max_ref;
        void *handle = nullptr;
        ASSERT_EQ(svac3d_create(&handle, &p), SVAC3D_OK);
        dec = static_cast<svac3d_dec_obj *>(handle);
    }

    // Parses a sequence header for a w x h picture (with the list sets of w_sqh) and the PPS.
    void load_size(uint32_t w, uint32_t h)
    {
        svac3w::SeqHeader s = svac3w::SeqHeader::for_size(w, h);
        s.rpls_l0 = w_sqh.rpls_l0;
        s.rpls_l1 = w_sqh.rpls_l1;
        s.rpl1_same_flag = w_sqh.rpl1_same_flag;
        s.libpic_enable_flag = w_sqh.libpic_enable_flag;
        s.libpic_stream_flag = w_sqh.libpic_stream_flag;
        w_sqh = s;
        load();
    }

    // The patch driver's steps up to the first CTU: patch header, then, with no
    // picture open, picture start and the reference lists.
    u32 start(uint32_t patch_idx = 0)
    {
        svac3w::PatchHeader ph;
        ph.patch_idx = patch_idx;
        const u32 r = parse_patch(ph);
        if (r != SVAC3D_OK) return r;
        if (dec->rec_frame_status.cur_frm) return SVAC3D_OK;
        const u32 s = decodec_new_pic(dec);
        if (s != SVAC3D_OK) return s;
        svac3_dpb_refp_list_init(dec);
        return SVAC3D_OK;
    }

    // The end of the picture's last patch.
    u32 finish()
    {
        dec->rec_frame_status.cur_frm->decoded = 1;
        return decodec_post_pic(dec);
    }

    svac3_frm *cur() const { return dec->rec_frame_status.cur_frm; }
    int frame_index(const svac3_frm *f) const { return f ? (int)(f - dec->pb_frm) : -1; }

    // Index of the frame an output record describes, by its luma plane.
    int output_index(const SVAC3D_OUT_ARGS &out) const
    {
        for (int i = 0; i < dec->max_dpb; i++)
            if (dec->pb_frm[i].out_plane[0] == out.pPlane[0]) return i;
        return -1;
    }

    // Sets the flags of the first frames; the rest are free.
    void set_frames(const std::vector<std::pair<int, int>> &ref_and_output)
    {
        const int used = std::clamp(dec->max_dpb, 0, MAX_PB_SIZE);
        for (int i = 0; i < used; i++) {
            const bool set = i < (int)ref_and_output.size();
            dec->pb_frm[i].is_ref = set ? (u8)ref_and_output[(size_t)i].first : 0;
            dec->pb_frm[i].need_output = set ? (u8)ref_and_output[(size_t)i].second : 0;
        }
    }
};

} // namespace test
