// Reference marking and the reference lists. Entries name pictures by decode order
// (ref_doi, comparable with a frame's dtr across wraps) or, outside library streams,
// the held library picture by its library index.
#include <initializer_list>

#include "common/log.h"
#include "common/secmem.h"
#include "dec_obj.h"
#include "picture/dpb.h"

namespace {

// Bounds the loops by the arrays; the header parser keeps the counts below them.
u32 entries(u32 n) { return n < (u32)MAX_NUM_REF_PICS ? n : (u32)MAX_NUM_REF_PICS; }

bool is_lib_entry(const svac3_seq_header *sqh, const svac3_rpl *rpl, u32 j)
{
    return sqh->libpic_enable_flag == 1 && sqh->libpic_stream_flag == 0 && rpl->libpic_index_flag[j] == 1;
}

bool named_by_lists(const svac3_pic_header *ph, i32 dtr)
{
    for (const svac3_rpl *rpl : {&ph->rpl_l0, &ph->rpl_l1})
        for (u32 j = 0; j < entries(rpl->ref_pic_num); j++)
            if (rpl->libpic_index_flag[j] == 0 && rpl->ref_doi[j] == dtr) return true;
    return false;
}

} // namespace

u32 svac3_dpb_make_rpl_doi(svac3_pic_header *ph)
{
    // Library entries get a value too; nothing reads it. Unsigned: distances are arbitrary.
    const u32 doi = ph->decode_order_index % 256;
    for (svac3_rpl *rpl : {&ph->rpl_l0, &ph->rpl_l1})
        for (u32 i = 0; i < entries(rpl->ref_pic_num); i++)
            rpl->ref_doi[i] = (i32)(doi - (u32)rpl->ref_pics[i]);
    return 0;
}

void svac3_dpb_mark_refp(svac3d_dec_obj *dec)
{
    // Every entry of both lists keeps its frame, active or not, also list 1 of a P picture.
    for (i32 i = 0; i < dec->max_dpb && i < MAX_PB_SIZE; i++) {
        svac3_frm *frm = &dec->pb_frm[i];
        if (!frm->is_ref || i == dec->pb_libpic_frm_idx) continue;
        if (named_by_lists(&dec->pic_header, frm->dtr)) continue;
        // A dropped frame that was not output yet still waits for output.
        frm->is_ref = 0;
        frm->decoded = 0;
    }
}

u32 svac3_dpb_check_repeat_doi(svac3d_dec_obj *dec, svac3_pic_header *ph)
{
    const i32 doi = (i32)ph->decode_order_index;
    for (i32 i = 0; i < MAX_PB_SIZE; i++) {
        const svac3_frm *frm = &dec->pb_frm[i];
        if (i == dec->pb_libpic_frm_idx || frm->decoded != 1 || frm->dtr != doi) continue;
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, " %d %s check error i:%d frm->dtr:%d\n", 527, "svac3_dpb_check_repeat_doi",
                   i, frm->dtr);
        return SVAC3D_ERR_REPEAT_DOI;
    }
    return SVAC3D_OK;
}

u32 svac3_check_ref(svac3d_dec_obj *dec)
{
    const svac3_pic_header *ph = &dec->pic_header;
    if (ph->picture_type == PIC_TYPE_I) return SVAC3D_OK;
    const svac3_rpl *l0 = &ph->rpl_l0;
    i32 seen[MAX_NUM_REF_PICS];
    u32 distinct = 0;
    bool lib_used = false;
    for (u32 j = 0; j < entries(l0->ref_active_num); j++) {
        if (is_lib_entry(&dec->sqh, l0, j)) {
            lib_used = true;
            continue;
        }
        bool known = false;
        for (u32 k = 0; k < distinct; k++) known = known || seen[k] == l0->ref_doi[j];
        if (!known) seen[distinct++] = l0->ref_doi[j];
    }
    const u32 count = distinct + (lib_used ? 1 : 0);
    if (count > dec->max_ref_num) {
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "ref_num %d more than %d\n", (int)count, (int)dec->max_ref_num);
        return SVAC3D_ERR_REF_NUM;
    }
    return SVAC3D_OK;
}

void svac3_dpb_refp_list_init(svac3d_dec_obj *dec)
{
    const svac3_pic_header *ph = &dec->pic_header;
    svac3_frm *cur = dec->rec_frame_status.cur_frm;
    // I pictures leave their lists as they were: nothing reads them.
    if (!cur || ph->picture_type == PIC_TYPE_I) return;
    if (sec_memset(cur->ref_list, sizeof cur->ref_list, 0, sizeof cur->ref_list) != 0) {
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "[%s %d] sec func failed!\n", "svac3_dpb_refp_list_init", 210);
        return;
    }

    svac3_ref_list *list = &cur->ref_list[0];
    const svac3_rpl *l0 = &ph->rpl_l0;
    for (u32 j = 0; j < entries(l0->ref_active_num); j++) {
        if (is_lib_entry(&dec->sqh, l0, j)) {
            // With no library picture held the slot's index is -1, which a coded index
            // can equal; such an entry must not name record -1.
            if (dec->pb_libpic_empty != 0 || dec->pb_libpic_library_index != l0->ref_pics[j]) {
                SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "[%s %d] Assert Warning: condition %s not match.\n",
                           "svac3_dpb_refp_list_init", 216, "ref_lib_index == svac3_ctx->pb_libpic_library_index");
                return;
            }
            list->ref_frm_idx[j] = dec->pb_libpic_frm_idx;
            list->ref_poi[j] = (i32)((u32)ph->pic_display_order - 1u);
            list->ref_cnt++;
            continue;
        }
        // Every matching frame counts; the later index keeps the entry.
        for (i32 k = 0; k < dec->max_dpb && k < MAX_PB_SIZE; k++) {
            const svac3_frm *frm = &dec->pb_frm[k];
            if (k == dec->pb_libpic_frm_idx || frm->is_ref != 1 || frm->dtr != l0->ref_doi[j]) continue;
            list->ref_frm_idx[j] = k;
            list->ref_poi[j] = frm->display_order;
            list->ref_cnt++;
        }
    }
    // Nothing to refer to: the picture predicts from itself.
    if (list->ref_cnt == 0) {
        list->ref_cnt = 1;
        list->ref_frm_idx[0] = (i32)cur->frm_idx;
        list->ref_poi[0] = cur->poi;
    }
}
