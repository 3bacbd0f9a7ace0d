/*
 * Encodes a run of intra and P pictures into a NAL stream and works out alongside it the pictures,
 * motion and records that belong to that stream. Each call of picture() writes a picture header,
 * drops held pictures the plan no longer names, then asks the caller for one decision per CTU and
 * hands it to the CTU writer. While a CTU is written, the writer calls hook(), which turns a
 * vector registered through to_vector() into a merge or a coded difference, using motion the model
 * has rebuilt from the CUs already written. The model's output is then filtered and held as a
 * reference for later calls.
 */
#include "svac3w/inter_stream.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace svac3w {

namespace {

constexpr uint32_t kCtu = 32;
constexpr uint32_t kNalSeqHeader = 7;
constexpr uint32_t kNalPps = 8;
constexpr uint32_t kNalPicHeader = 3;
constexpr uint32_t kNalPatch = 1;

bool any_level(const Levels &l)
{
    return std::any_of(l.begin(), l.end(), [](int32_t v) { return v != 0; });
}

// Distances 4, 1 become magnitude 4 with sign 0, then 1 - 4 = -3 as magnitude 3 with sign 1.
Rpl list_of(const std::vector<uint32_t> &refs)
{
    // Entries hold the running sum of the coded signed distances.
    Rpl r;
    int64_t sum = 0;
    for (uint32_t d : refs) {
        // Widened to 64 bits because an unsigned subtraction would wrap whenever a distance is
        // smaller than the one before it.
        const int64_t delta = (int64_t)d - sum;
        r.entries.push_back({0, (uint32_t)(delta < 0 ? -delta : delta), delta < 0 ? 1u : 0u});
        sum = d;
    }
    return r;
}

} // namespace

// Builds the filter input from kept CTU records. Without them picture() calls add_ctu as each CTU
// is written and finish_filter_input once at the end.
FilterInput filter_input(const ExpectedPicture &picture, const PictureMotion &motion)
{
    FilterInput in = FilterInput::sized(picture.width, picture.height);
    for (const ExpectedCtu &c : picture.ctus) add_ctu(in, c.record);
    finish_filter_input(in, picture.maps, motion);
    return in;
}

// Adds the parts known only after the whole picture is coded. Units that are intra or use no list
// keep the values sized() gave them.
void finish_filter_input(FilterInput &in, const PictureMaps &maps, const PictureMotion &motion)
{
    take_maps(in, maps);
    for (size_t u = 0; u < in.motion.size() && u < motion.units.size(); u++) {
        const MotionUnit &m = motion.units[u];
        if (m.intra || !m.motion.list_used) continue;
        UnitMotion &f = in.motion[u];
        // to_vector refuses targets outside 16 bits, so this narrowing leaves those vectors
        // intact.
        f.mv[0] = {(int16_t)m.motion.mv.x, (int16_t)m.motion.mv.y};
        f.list_used[0] = 1;
        // Identities of the pictures one picture refers to lie within a few of each
        // other: their low bytes stay apart, as the buffer slots do.
        f.ref_frame[0] = (uint8_t)m.motion.ref_frame;
    }
}

InterStream::InterStream(const InterStreamConfig &c) : cfg_(c), sqh_(SeqHeader::for_size(c.width, c.height))
{
    // The width must fill whole CTUs, but the height needs only a multiple of 16, so the bottom
    // CTU row may lie half outside the picture: height 48 gives (48 + 31) / 32 = 2 rows.
    if (c.width == 0 || c.width % kCtu || c.height == 0 || c.height % 16 || c.qp > 63 || c.first_doi > 255)
        throw std::invalid_argument("svac3w: inter stream geometry, QP or first index");
    const uint32_t rows = (c.height + kCtu - 1) / kCtu;
    // Zero asks for a single patch over the whole picture, and a height beyond the row count is
    // lowered to it.
    const uint32_t ph = c.patch_height ? std::min(c.patch_height, rows) : rows;
    sqh_.patch_height_minus1 = ph - 1;
    sqh_.min_qt_size_minus2 = 0;  // quad splits down to 4x4 parts
    sqh_.tools.sao_enable_flag = c.sao ? 1 : 0;
    pps_.fixed_qp_flag = 1;
    pps_.loop_filter_disable_flag = c.loop_filter ? 0 : 1;
    pps_.loop_filter_param_flag = c.loop_filter ? 1 : 0;
    expect_.max_width = c.width;
    expect_.max_height = c.height;
}

// Runs once, from the first picture() call: the writer, the model and the sequence and picture
// parameter NALs must exist before the first picture header is written.
void InterStream::start()
{
    CtuLayer l;
    l.width = cfg_.width;
    l.height = cfg_.height;
    l.fixed_qp = true;
    l.patch_qp = cfg_.qp;
    if (cfg_.sao) l.sao = {true, true, true};
    l.min_qt_size = sqh_.min_qt_size_minus2 + 2;
    l.max_bt_size = sqh_.max_bt_size_minus2 + 2;
    const uint32_t rows = (cfg_.height + kCtu - 1) / kCtu;
    const uint32_t ph = sqh_.patch_height_minus1 + 1;
    l.patch_rows = (rows + ph - 1) / ph;
    ctu_ = std::make_unique<CtuWriter>(l);
    // The hook captures this, so the stream object must stay at its address once the first picture
    // has been coded.
    ctu_->set_leaf_hook([this](const LeafPlace &p, LeafDecision &d) { hook(p, d); });
    model_ = std::make_unique<PictureModel>(cfg_.width, cfg_.height);
    BitWriter s, p;
    write_seq_header(s, sqh_);
    write_pps(p, pps_, sqh_);
    nal_.nal_rbsp(kNalSeqHeader, s).nal_rbsp(kNalPps, p);
}

// Neighbours above count only inside the same patch. With patches two rows high, row 2 has (2 - 1)
// / 2 = 0 against 2 / 2 = 1 and so no upper neighbours, while row 3 has them.
CtuPlace InterStream::place(uint32_t rx, uint32_t ry) const
{
    const uint32_t ph = sqh_.patch_height_minus1 + 1;
    CtuPlace c;
    c.rx = rx;
    c.ry = ry;
    c.up = ry > 0 && (ry - 1) / ph == ry / ph;
    c.left = rx > 0;
    c.up_left = c.up && rx > 0;
    c.up_right = c.up && rx + 1 < cfg_.width / kCtu;
    return c;
}

// Meant to be called from inside the decide callback, as picture() clears targets_ before the
// first CTU. The difference stays zero here because the predictor depends on CUs not yet written;
// hook() fills it in when the writer reaches the leaf at x, y.
LeafDecision InterStream::to_vector(uint32_t x, uint32_t y, const MotionTarget &t, LeafDecision d)
{
    if (t.mv.x < -32768 || t.mv.x > 32767 || t.mv.y < -32768 || t.mv.y > 32767)
        throw std::invalid_argument("svac3w: a motion vector outside 16 bits");
    targets_[{x, y}] = t;
    d.pred = Pred::kInter;
    d.ref_idx = t.ref_idx;
    d.mvd = {};
    return d;
}

void InterStream::hook(const LeafPlace &p, LeafDecision &d)
{
    // The CUs before this leaf are complete: their motion is in the store.
    model_->reconstruct(ctu_->record(), ctu_->maps());
    // The motion is settled once per CU, at its first part; leaves without a target keep the
    // caller's decision.
    if (p.part != 0) return;
    const auto it = targets_.find({p.x, p.y});
    if (it == targets_.end()) return;
    const MotionTarget &t = it->second;
    const uint32_t w = p.w == 4 ? 8 : p.w;  // four 4x4 parts predict as one 8x8 CU
    const PictureMaps &maps = ctu_->maps();
    // The first merge position of a CU reaching below the picture lies in units no
    // picture has decoded; such CUs keep to coded differences.
    if (t.merge && p.w >= 8 && p.y + w <= cfg_.height) {
        // Skip is chosen only when all three planes have no non-zero level; otherwise the merge
        // goes out as kDirect so that the residual is still coded.
        const bool residual = any_level(d.y) || any_level(d.cb) || any_level(d.cr);
        const MotionRecord m = model_->merge_candidate(maps, p.x, p.y, w, p.order);
        const bool spatial = m.mv == t.mv && (uint32_t)m.ref_idx == t.ref_idx;
        // A target equal to the model's candidate takes index 3. Failing that, index 0 stands for
        // the zero vector on reference 0, and only where the target permits it through zero_merge.
        if (spatial || (t.zero_merge && t.mv == Mv{} && t.ref_idx == 0)) {
            d.pred = residual ? Pred::kDirect : Pred::kSkip;
            d.merge_idx = spatial ? 3 : 0;
            return;
        }
    }
    const Mv pred = model_->predictor(maps, p.x, p.y, w, t.ref_idx, p.order);
    d.pred = Pred::kInter;
    d.ref_idx = t.ref_idx;
    // Target (10, -3) against predictor (8, 1) codes (2, -4). The predictor must be asked for with
    // the same ref_idx that is coded.
    d.mvd = {t.mv.x - pred.x, t.mv.y - pred.y};
}

// Codes one picture and returns its filtered samples. The reference points into pictures_, which
// the next call clears or extends, so a caller that needs the picture longer must copy it.
const Yuv &InterStream::picture(const PicturePlan &plan,
                                const std::function<CtuDecision(uint32_t rx, uint32_t ry)> &decide)
{
    if (count_ == 0) {
        start();
        doi_ = cfg_.first_doi;
    } else {
        const uint32_t next = (doi_ + plan.doi_step) % 256;
        // Any decrease of the index counts as a wrap, and lowers every held picture's index.
        if (next < doi_) {
            // From index 254 a step of 3 gives 257 % 256 = 1. A picture held as 254 becomes -2,
            // which is what 1 - 3 yields when a reference at distance 3 is looked up below.
            doi_cycle_++;
            for (Frame &f : dpb_) f.dtr -= 256;
        }
        doi_ = next;
    }
    const int32_t poi = (int32_t)doi_ + 256 * doi_cycle_;
    // Zero active references means all the listed ones. A P picture needs at least one.
    const uint32_t active = plan.active ? plan.active : (uint32_t)plan.refs.size();
    if (active > plan.refs.size() || (plan.p_picture && active == 0))
        throw std::invalid_argument("svac3w: active references");
    if (plan.qp > 63) throw std::invalid_argument("svac3w: picture QP");
    const uint32_t qp = plan.qp < 0 ? cfg_.qp : (uint32_t)plan.qp;

    PicHeader ph = plan.p_picture ? PicHeader::inter(doi_) : PicHeader::intra(doi_);
    ph.pic_qp = qp;
    ph.rpl_l0_idx_present_flag = 0;
    ph.rpl_l0 = list_of(plan.refs);
    ph.rpl_l1 = ph.rpl_l0;
    if (plan.p_picture) {
        ph.ref_active_override_flag = 1;
        ph.num_ref_active_minus1 = active - 1;
    }
    ph.lf_alpha_offset = plan.lf_alpha_offset;
    ph.lf_beta_offset = plan.lf_beta_offset;
    if (plan.cb_qp_offset || plan.cr_qp_offset) {
        ph.no_chroma_qp_offset_flag = 0;
        ph.pic_cb_qp_offset = plan.cb_qp_offset;
        ph.pic_cr_qp_offset = plan.cr_qp_offset;
    }
    BitWriter hb;
    write_pic_header(hb, ph, sqh_, pps_);
    nal_.nal_rbsp(kNalPicHeader, hb);

    // Reference marking keeps exactly the pictures the lists name.
    std::set<int32_t> named;
    for (uint32_t d : plan.refs) named.insert((int32_t)doi_ - (int32_t)d);
    // This applies to intra pictures too: an empty list drops every held picture, while a list on
    // an intra picture keeps the named ones for later P pictures.
    std::erase_if(dpb_, [&](const Frame &f) { return !named.count(f.dtr); });
    PictureSetup setup;
    setup.p_picture = plan.p_picture;
    setup.poi = poi;
    std::set<int32_t> distinct;
    for (uint32_t j = 0; plan.p_picture && j < active; j++) {
        const int32_t want = (int32_t)doi_ - (int32_t)plan.refs[j];
        const auto n = std::count_if(dpb_.begin(), dpb_.end(), [&](const Frame &f) { return f.dtr == want; });
        // No match means the picture was never coded or has been dropped; two matches mean the
        // index does not identify it. Listed entries beyond the active count are not checked.
        if (n != 1) throw std::invalid_argument("svac3w: a reference entry that names no single held picture");
        const Frame &f = *std::find_if(dpb_.begin(), dpb_.end(), [&](const Frame &g) { return g.dtr == want; });
        // The setup carries the address of the held picture, so dpb_ must not change while the
        // model works on this picture. The new frame is pushed only after end_picture().
        setup.refs.push_back({&f.picture, f.poi, f.id});
        distinct.insert(want);
    }
    // The same picture may be listed twice, so distinct pictures are counted here instead of
    // entries.
    max_refs_ = std::max({max_refs_, (uint32_t)distinct.size(), (uint32_t)dpb_.size()});
    expect_.max_refs = max_refs_;

    // Starting from the writer's present layer keeps what start() set up and replaces only the
    // values that vary per picture.
    CtuLayer l = ctu_->layer();
    l.p_picture = plan.p_picture;
    l.ref_active_num = plan.p_picture ? active : 0;
    l.cb_qp_offset = (int8_t)plan.cb_qp_offset;
    l.cr_qp_offset = (int8_t)plan.cr_qp_offset;
    l.patch_qp = qp;
    ctu_->set_layer(l);
    ctu_->new_picture();
    model_->begin_picture(setup);
    targets_.clear();

    ExpectedPicture e;
    e.decode_order_index = doi_;
    e.p_picture = plan.p_picture;
    e.width = e.display_width = cfg_.width;
    e.height = e.display_height = cfg_.height;
    e.patch_height = sqh_.patch_height_minus1 + 1;
    const uint32_t cols = cfg_.width / kCtu, rows = (cfg_.height + kCtu - 1) / kCtu;
    const uint32_t patch_h = sqh_.patch_height_minus1 + 1;
    e.patches = (rows + patch_h - 1) / patch_h;
    // Without records or a caller's filter the filter input is gathered CTU by CTU
    // instead of keeping every CTU record.
    const bool keep_ctus = cfg_.records || filter_;
    FilterInput gathered = FilterInput::sized(cfg_.width, cfg_.height);
    for (uint32_t k = 0; k < e.patches; k++) {
        ctu_->begin_patch(k);
        const uint32_t r0 = k * patch_h, r1 = std::min(r0 + patch_h, rows);
        for (uint32_t ry = r0; ry < r1; ry++)
            for (uint32_t rx = 0; rx < cols; rx++) {
                // This has to precede write_ctu, since hook() already reconstructs into the model
                // while the CTU is being written.
                model_->begin_ctu(place(rx, ry));
                const CtuDecision d = decide(rx, ry);
                const CtuRecord &rec = ctu_->write_ctu(rx, ry, d, ry + 1 == r1 && rx + 1 == cols);
                if (ctu_->refused()) throw std::invalid_argument("svac3w: a CTU the decoder refuses");
                // The last hook() call saw only the CUs before its own leaf. This call adds the
                // remainder, which the following CTUs predict from.
                model_->reconstruct(rec, ctu_->maps());
                if (keep_ctus)
                    e.ctus.push_back({rx, ry, rec, ctu_->maps().sao[ry * cols + rx]});
                else
                    add_ctu(gathered, rec);
                expect_.ctus++;
            }
        expect_.bins += ctu_->patch_bins();
        // The patch header is built after its CTUs, whose bytes wait in the writer, and is aligned
        // first so that those bytes can follow whole.
        PatchHeader h;
        h.patch_idx = k;
        BitWriter bw;
        write_patch_header(bw, h, sqh_, pps_);
        bw.align_zero();
        bw.bytes(ctu_->patch_bytes());
        nal_.nal(kNalPatch, bw.data());
    }

    Yuv unfiltered = model_->end_picture();
    for (const CuMotion &m : model_->cu_motion()) {
        const auto it = targets_.find({m.x, m.y});
        // Confirms the choices made in hook() against the motion the model ended up with, for each
        // CU that starts at a registered target.
        if (it != targets_.end() && (!(m.record.mv == it->second.mv) || (uint32_t)m.record.ref_idx != it->second.ref_idx))
            throw std::logic_error("svac3w: a CU whose motion is not the vector asked for");
    }
    e.cu_stat = ctu_->cu_stat();
    e.maps = ctu_->maps();
    Yuv pic;
    if (pps_.loop_filter_disable_flag && !cfg_.sao) {
        pic = unfiltered;
    } else if (filter_) {
        pic = filter_(unfiltered, model_->motion(), e);
    } else {
        FilterInput in = std::move(gathered);
        // Nothing was added to gathered when records were kept, so the input is built from them
        // instead.
        if (keep_ctus)
            in = filter_input(e, model_->motion());
        else
            finish_filter_input(in, e.maps, model_->motion());
        if (cfg_.sao)
            for (uint32_t k = 0; k < e.patches; k++) in.patch_sao.at(k) = {true, true, true};
        in.cross_patch_filter = sqh_.cross_patch_filter_flag != 0;
        in.loop_filter = pps_.loop_filter_disable_flag == 0;
        in.alpha_offset = pps_.loop_filter_param_flag ? plan.lf_alpha_offset : 0;
        in.beta_offset = pps_.loop_filter_param_flag ? plan.lf_beta_offset : 0;
        in.cb_qp_offset = (int8_t)plan.cb_qp_offset;
        in.cr_qp_offset = (int8_t)plan.cr_qp_offset;
        pic = loop_filter(in, unfiltered);
    }
    if (cfg_.records) {
        expect_.bytes = nal_.data();
    } else {
        e.ctus.clear();
        e.maps = PictureMaps{};
    }
    // Without history these containers hold the latest picture only. References are unaffected,
    // because dpb_ keeps its own copies.
    if (!cfg_.history) {
        expect_.pictures.clear();
        pictures_.clear();
        unfiltered_.clear();
        cu_motion_.clear();
        motion_.clear();
    }
    expect_.pictures.push_back(std::move(e));
    unfiltered_.push_back(std::move(unfiltered));
    cu_motion_.push_back(model_->cu_motion());
    motion_.push_back(model_->motion());
    // The picture is copied here and moved in the next statement; in the opposite order the
    // reference would be taken from a moved-from picture.
    dpb_.push_back({count_, (int32_t)(doi_ % 256), poi, pic});
    pictures_.push_back(std::move(pic));
    count_++;
    return pictures_.back();
}

} // namespace svac3w
