// Binary arithmetic encoder matching the decoder's two-rate engine: regular, bypass and
// terminating bins, codewords interrupted by raw bytes (PCM samples), restarts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace svac3w {

// Adaptation of the probability estimates, chosen per picture.
struct Adaptation {
    uint32_t thr;  // cnt below it: fast shifts and the large LPS step
    uint32_t lim;  // cnt at which the long-window estimate adapts on its own
};
inline constexpr Adaptation kAdaptI{0, 8};
inline constexpr Adaptation kAdaptP{3, 16};

// One context as separate fields; pack() gives the 32-bit word the decoder keeps.
struct Context {
    uint32_t mps = 0;
    uint32_t prob_lt = 1023;  // LPS probabilities in 1/2048
    uint32_t prob_st = 1023;
    uint32_t cnt = 0;

    uint32_t pack() const;
    static Context unpack(uint32_t word);
    // The LPS share of the interval that this context gives, before its update.
    uint32_t lps_quarter() const;
    void update(uint32_t lps, Adaptation a);
};

class ArithEncoder {
public:
    explicit ArithEncoder(Adaptation a = kAdaptI);

    void set_adaptation(Adaptation a) { adapt_ = a; }
    // The free low bits of a closing interval are ones by default, so a codeword closed by
    // a terminating 1 never ends in a zero byte; zeros let tests exercise trailing-zero
    // trimming.
    void set_zero_tail(bool zero) { zero_tail_ = zero; }

    void encode_bin(Context &ctx, uint32_t bin);
    void encode_bypass(uint32_t bin);
    void encode_bypass_bits_msb(uint32_t v, int n);
    void encode_bypass_bits_lsb(uint32_t v, int n);
    void encode_eg0(uint32_t v);
    // A 1 closes the codeword so that it takes exactly the bytes the decoder loads by then.
    void encode_terminating(uint32_t bin);
    // Closes the codeword without a terminating bin, at the decoder's position after its
    // last bin.
    void close_without_terminating();
    // Bytes between two codewords, read by the decoder straight from the stream.
    void raw_bytes(const std::vector<uint8_t> &b);
    // Starts the next codeword at the current end; contexts are the caller's and carry on.
    void restart();

    bool is_open() const { return open_; }
    // Everything written so far; a carry may still change bytes of the open codeword.
    const std::vector<uint8_t> &bytes() const { return out_; }
    // Carries that passed through at least one 0xFF byte already written.
    size_t long_carries() const { return long_carries_; }
    // Regular, bypass and terminating bins written.
    uint64_t bins() const { return bins_; }

private:
    void require_open() const;
    void add(uint64_t v);
    void scale(int n);
    void advance(int n, bool lazy);
    void emit_ready();
    void close();
    void carry();

    Adaptation adapt_;
    bool zero_tail_ = false;
    bool open_ = false;
    std::vector<uint8_t> out_;
    size_t cw_start_ = 0;   // first byte of the open codeword
    uint64_t pending_ = 0;  // low bits of low not yet written
    int pending_bits_ = 0;
    uint32_t range_ = 0;
    // Mirror of the decoder's byte input: its bit position and bytes loaded so far.
    int dec_pos_ = 0;
    size_t dec_bytes_ = 0;
    size_t long_carries_ = 0;
    uint64_t bins_ = 0;
};

} // namespace svac3w
