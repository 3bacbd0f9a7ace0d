// MD5 message digest, for checksums of decoded pictures.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace svac3dec {

class Md5 {
public:
    Md5();
    void update(const uint8_t *data, size_t len);
    // Lower-case hex digest; the object starts afresh afterwards.
    std::string hex();

private:
    void block(const uint8_t *p);
    void reset();

    uint32_t h_[4];
    uint64_t bytes_;
    uint8_t buf_[64];
    size_t fill_;
};

} // namespace svac3dec
