#include "svac3w/arith_encoder.h"

#include <stdexcept>

namespace svac3w {

namespace {

// Bytes are written once this many bits of low are pending. Leaving at least 9 keeps
// every addition below the pending width, so one step carries at most once; the small
// margin makes carries into written bytes common, which keeps that path exercised.
constexpr int kEmitAt = 17;

int floor_log2(uint32_t x)
{
    int n = -1;
    while (x) {
        x >>= 1;
        n++;
    }
    return n;
}

} // namespace

uint32_t Context::pack() const
{
    return (mps & 1) | (prob_lt & 0x3FF) << 1 | (prob_st & 0x3FF) << 11 | (cnt & 0x1F) << 21;
}

Context Context::unpack(uint32_t word)
{
    Context c;
    c.mps = word & 1;
    c.prob_lt = (word >> 1) & 0x3FF;
    c.prob_st = (word >> 11) & 0x3FF;
    c.cnt = (word >> 21) & 0x1F;
    return c;
}

uint32_t Context::lps_quarter() const
{
    uint32_t p = (prob_lt + prob_st + 1) / 2;
    if (p < 6) p = 6;
    return p / 4;
}

void Context::update(uint32_t lps, Adaptation a)
{
    const uint32_t old_cnt = cnt;
    const bool fast = old_cnt < a.thr;
    const bool settled = old_cnt == a.lim;
    if (!lps) {
        const int s1 = fast ? 3 : 4;
        prob_st = prob_st - (prob_st >> s1) - (prob_st >> (s1 + 2));
        if (settled)
            prob_lt = prob_lt - (prob_lt >> 6) - (prob_lt >> 8);
        else
            prob_lt = prob_st;
        if (old_cnt == 0) cnt = 1;
        return;
    }
    prob_st += fast ? 197 : 95;
    if (settled) {
        prob_lt += 23;
    } else {
        prob_lt = prob_st;
        cnt = (old_cnt + 1) % 32;
    }
    bool swap = false;
    if (prob_st >= 1024) {
        prob_st = 2047 - prob_st;
        swap = true;
    }
    if (prob_lt >= 1024) {
        prob_lt = 2047 - prob_lt;
        swap = true;
    }
    if (swap) mps = 1 - mps;
}

ArithEncoder::ArithEncoder(Adaptation a) : adapt_(a) { restart(); }

void ArithEncoder::require_open() const
{
    if (!open_) throw std::logic_error("ArithEncoder: no open codeword");
}

void ArithEncoder::carry()
{
    size_t i = out_.size();
    bool through_ff = false;
    while (i > cw_start_) {
        i--;
        if (++out_[i] != 0) {
            if (through_ff) long_carries_++;
            return;
        }
        through_ff = true;
    }
    // low stays below 2^(bits so far): a carry out of the codeword means a broken step.
    throw std::logic_error("ArithEncoder: carry out of the codeword");
}

void ArithEncoder::add(uint64_t v)
{
    pending_ += v;
    const uint64_t top = uint64_t(1) << pending_bits_;
    if (pending_ >= top) {
        pending_ -= top;
        carry();
    }
}

// Scales low, and the interval with it, by 2^n.
void ArithEncoder::scale(int n)
{
    pending_ <<= n;
    pending_bits_ += n;
}

// The decoder's byte input after n more bits: eager after regular and bypass bins and a
// terminating 0, lazy after a terminating 1.
void ArithEncoder::advance(int n, bool lazy)
{
    dec_pos_ += n;
    while (lazy ? dec_pos_ > 0 : dec_pos_ >= 0) {
        dec_bytes_++;
        dec_pos_ -= 8;
    }
}

void ArithEncoder::emit_ready()
{
    while (pending_bits_ >= kEmitAt) {
        pending_bits_ -= 8;
        out_.push_back((uint8_t)(pending_ >> pending_bits_));
        pending_ &= (uint64_t(1) << pending_bits_) - 1;
    }
}

void ArithEncoder::encode_bin(Context &ctx, uint32_t bin)
{
    require_open();
    bins_++;
    bin &= 1;
    const uint32_t q = ctx.lps_quarter();
    const uint32_t r_mps = range_ - q;
    // A small MPS share is doubled with one bit of scale; the LPS gets the rest of 2 * range.
    const bool dbl = r_mps < 256;
    const uint32_t mps_part = dbl ? r_mps + 256 : r_mps;
    const uint32_t whole = dbl ? 2 * range_ : range_;
    if (bin == ctx.mps) {
        if (dbl) {
            scale(1);
            advance(1, false);
        }
        range_ = mps_part;
    } else {
        if (dbl) scale(1);
        add(mps_part);
        const uint32_t r_lps = whole - mps_part;
        const int k = 8 - floor_log2(r_lps);
        scale(k);
        range_ = r_lps << k;
        advance(k + (dbl ? 1 : 0), false);
    }
    ctx.update(bin != ctx.mps, adapt_);
    emit_ready();
}

void ArithEncoder::encode_bypass(uint32_t bin)
{
    require_open();
    bins_++;
    scale(1);
    if (bin & 1) add(range_);
    advance(1, false);
    emit_ready();
}

void ArithEncoder::encode_bypass_bits_msb(uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; i--) encode_bypass((v >> i) & 1);
}

void ArithEncoder::encode_bypass_bits_lsb(uint32_t v, int n)
{
    for (int i = 0; i < n; i++) encode_bypass((v >> i) & 1);
}

void ArithEncoder::encode_eg0(uint32_t v)
{
    const uint64_t x = uint64_t(v) + 1;
    int k = 0;
    while ((x >> (k + 1)) != 0) k++;
    for (int i = 0; i < k; i++) encode_bypass(0);
    encode_bypass(1);
    encode_bypass_bits_msb((uint32_t)(x - (uint64_t(1) << k)), k);
}

void ArithEncoder::encode_terminating(uint32_t bin)
{
    require_open();
    bins_++;
    const uint32_t r_mps = range_ - 1;
    const bool dbl = r_mps < 256;  // only at range 256
    if (!(bin & 1)) {
        if (dbl) {
            scale(1);
            advance(1, false);
        }
        range_ = dbl ? r_mps + 256 : r_mps;
        emit_ready();
        return;
    }
    // The top unit of the interval (of the doubled one at range 256), renormalised by 8.
    if (dbl) {
        scale(1);
        add(511);
    } else {
        add(r_mps);
    }
    scale(8);
    advance(8 + (dbl ? 1 : 0), true);
    range_ = 256;
    emit_ready();
    close();
}

void ArithEncoder::close_without_terminating()
{
    require_open();
    close();
}

void ArithEncoder::close()
{
    // The codeword takes exactly the bytes the decoder has loaded: low fills its first
    // bits, the position mirror says how many bits follow.
    const size_t written = out_.size() - cw_start_;
    const int pad = -dec_pos_;
    if (pad < 0 || pad > 8 || 8 * (dec_bytes_ - written) != (size_t)(pending_bits_ + pad))
        throw std::logic_error("ArithEncoder: decoder mirror out of step");
    // Any value from low to low + 255 lies in the final interval (range >= 256).
    uint64_t v = zero_tail_ ? pending_ : pending_ | 0xFF;
    v <<= pad;
    for (int bits = pending_bits_ + pad; bits > 0; bits -= 8) out_.push_back((uint8_t)(v >> (bits - 8)));
    pending_ = 0;
    pending_bits_ = 0;
    open_ = false;
}

void ArithEncoder::raw_bytes(const std::vector<uint8_t> &b)
{
    if (open_) throw std::logic_error("ArithEncoder: raw bytes inside a codeword");
    out_.insert(out_.end(), b.begin(), b.end());
}

void ArithEncoder::restart()
{
    if (open_) throw std::logic_error("ArithEncoder: restart inside a codeword");
    cw_start_ = out_.size();
    pending_ = 0;
    pending_bits_ = 9;
    range_ = 511;
    dec_pos_ = -7;
    dec_bytes_ = 2;
    open_ = true;
}

} // namespace svac3w
