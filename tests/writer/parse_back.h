// Parses a writer's stream back through the decoder's public calls and checks every CTU
// record, picture and map against the writer's expectations. The only log lines allowed
// are the two that every merge with index 0 gives.
#pragma once
#include "picture/stream_check.h"

namespace test {

inline void parse_back(const svac3w::RandomStream &s, bool au, size_t chunk)
{
    StreamSession d(s);
    CtuWatch w;
    w.parsed = [&](const svac3d_dec_obj *dec, const svac3_ctu *c) { d.parsed(dec, c); };
    ScopedCtuWatch watch(std::move(w));
    if (au)
        d.access_unit_calls();
    else
        d.stream_calls(chunk);
    if (testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(d.output, s.pictures.size());
    for (const LogLine &l : d.host.log)
        EXPECT_TRUE(l.text == "[GetMrgList 84] assert: iMrgIdx != 0\n" || l.text == "[TemporalMv 77] assert: 0\n")
            << "logged: " << l.text;
}

} // namespace test
