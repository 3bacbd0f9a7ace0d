/*
 * Checks how memory blocks and the decoder handle are allocated, aligned and released. Most tests
 * plug the Arena allocator into the manager, so each raw address is chosen in advance and the
 * aligned result can be stated as an offset. The others use the real heap or the recording test
 * host, where genuine addresses or the order of frees matter. The manager's state carries over
 * between calls: one failed request clears iMallocOk, and later requests then return NULL.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "common/mm.h"
#include "support/host.h"

namespace {

// A host allocator that hands out chosen addresses inside an arena.
struct Arena {
    // The 256-byte alignment makes an offset's remainder by 32 or 64 equal the address's own, so
    // the tables can speak of offsets alone.
    alignas(256) unsigned char bytes[1 << 16];
    size_t next_offset = 0;   // offset of the next block from the arena start
    int calls = 0;
    std::vector<void *> freed;
};

void *arena_malloc(void *user, size_t size)
{
    auto *a = static_cast<Arena *>(user);
    a->calls++;
    if (a->next_offset + size > sizeof a->bytes) return nullptr;
    // next_offset is not advanced, so repeated requests get the same address and 512 of them still
    // fit in the arena.
    return a->bytes + a->next_offset;
}

void arena_free(void *user, void *p) { static_cast<Arena *>(user)->freed.push_back(p); }

void null_log(void *, int32_t, const char *, ...) {}

SVAC3D_MM arena_mm(Arena &a)
{
    SVAC3D_MM mm{};
    mm.pUserData = &a;
    // Must start nonzero: a cleared flag means an earlier request failed, and every request would
    // be refused.
    mm.iMallocOk = 1;
    mm.MallocFxn = arena_malloc;
    mm.FreeFxn = arena_free;
    return mm;
}

TEST(BlockManager, AlignmentOnChosenAddresses)
{
    struct Row {
        size_t offset;
        size_t expected;  // result offset
    };
    // The arena start is 256-aligned; results are 64-aligned and may equal raw.
    const Row rows[] = {{0, 0}, {1, 64}, {63, 64}, {64, 64}, {65, 128}, {200, 256}};
    for (const Row &r : rows) {
        Arena a;
        a.next_offset = r.offset;
        SVAC3D_MM mm = arena_mm(a);
        void *p = SVAC3D_MmMalloc(&mm, 100, 64);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((unsigned char *)p - a.bytes, (ptrdiff_t)r.expected) << "raw offset " << r.offset;
        // The table keeps the raw address rather than the aligned one, since the host can free
        // only what it handed out. For offset 65 the result is at 128 but the entry is at 65.
        EXPECT_EQ(mm.pMemBlock[0], a.bytes + r.offset);
        EXPECT_EQ(mm.iMemBlockIdx, 1);
    }
}

TEST(BlockManager, RealHeapAddressesKeepTheirHighBits)
{
    Arena unused;
    SVAC3D_MM mm{};
    mm.iMallocOk = 1;
    mm.MallocFxn = [](void *, size_t n) { return std::malloc(n); };
    mm.FreeFxn = [](void *, void *p) { std::free(p); };
    (void)unused;
    for (int i = 0; i < 32; i++) {
        void *p = SVAC3D_MmMalloc(&mm, 1000 + i * 7, 64);
        ASSERT_NE(p, nullptr);
        const uintptr_t raw = (uintptr_t)mm.pMemBlock[i];
        EXPECT_GE((uintptr_t)p, raw);
        EXPECT_LT((uintptr_t)p - raw, 64u);
        EXPECT_EQ((uintptr_t)p % 64, 0u);
        // std::malloc does not clear memory, so the zeros have to come from SVAC3D_MmMalloc.
        for (int k = 0; k < 1000 + i * 7; k++) ASSERT_EQ(((unsigned char *)p)[k], 0);
    }
    for (int i = 0; i < mm.iMemBlockIdx; i++) std::free(mm.pMemBlock[i]);
}

TEST(BlockManager, StickyFlagAndRefusals)
{
    struct Row {
        const char *what;
        int32_t size;
        uint32_t align;
    };
    const Row bad[] = {
        {"align 0", 100, 0},
        {"size + align overflows", INT32_MAX - 10, 64},
        {"negative size", -10, 64},
    };
    // INT32_MAX - 10 + 64 does not fit in int32_t, while -10 + 64 gives a plausible 54, so a check
    // of the sum alone would let the negative size through.
    for (const Row &r : bad) {
        Arena a;
        SVAC3D_MM mm = arena_mm(a);
        EXPECT_EQ(SVAC3D_MmMalloc(&mm, r.size, r.align), nullptr) << r.what;
        EXPECT_EQ(mm.iMallocOk, 0u) << r.what;
        // A sound request after a failure returns NULL without asking the host.
        EXPECT_EQ(SVAC3D_MmMalloc(&mm, 16, 64), nullptr) << r.what;
        EXPECT_EQ(a.calls, 0) << r.what;
    }
    Arena a;
    SVAC3D_MM mm = arena_mm(a);
    a.next_offset = sizeof a.bytes;  // the host says no
    EXPECT_EQ(SVAC3D_MmMalloc(&mm, 16, 64), nullptr);
    EXPECT_EQ(mm.iMallocOk, 0u);
    // Unlike the refusals above, this request is valid and reaches the host once before failing.
    EXPECT_EQ(a.calls, 1);
}

TEST(BlockManager, FiveHundredThirteenthBlockFails)
{
    Arena a;
    SVAC3D_MM mm = arena_mm(a);
    for (int i = 0; i < MAX_MEM_BLOCK_NUM; i++) ASSERT_NE(SVAC3D_MmMalloc(&mm, 8, 64), nullptr) << i;
    EXPECT_EQ(mm.iMemBlockIdx, 512);
    EXPECT_EQ(mm.iMallocOk, 1u);
    EXPECT_EQ(SVAC3D_MmMalloc(&mm, 8, 64), nullptr);
    EXPECT_EQ(mm.iMallocOk, 0u);
    // The request past the full table is refused before the host is asked, so no block is left
    // without an entry to free it from.
    EXPECT_EQ(a.calls, 512);
}

TEST(BlockManager, DestroyFreesInOrderAndSkipsNull)
{
    test::Host host;
    SVAC3D_MM mm;
    SVAC3D_InitMM(&mm, &host, test::host_malloc, test::host_free);
    const svac3d_log_sink log{&host, test::host_log};
    for (int i = 0; i < 4; i++) ASSERT_NE(SVAC3D_MmMalloc(&mm, 32, 64), nullptr);
    // Copied first because SVAC3D_DestroyMM clears the entries it frees.
    std::vector<void *> raws(mm.pMemBlock, mm.pMemBlock + 4);
    void *skipped = raws[2];
    mm.pMemBlock[2] = nullptr;
    SVAC3D_DestroyMM(&mm, log);
    EXPECT_EQ(host.freed, (std::vector<void *>{raws[0], raws[1], raws[3]}));
    EXPECT_EQ(mm.iMemBlockIdx, 4);
    SVAC3D_DestroyMM(&mm, log);  // entries are cleared: nothing is freed twice
    EXPECT_EQ(host.freed.size(), 3u);
    // With its entry nulled, this block belongs to the test, which has to release it.
    test::host_free(&host, skipped);

    // One past the table's 512 entries: the count is reported instead of being used to walk the
    // table.
    mm.iMemBlockIdx = 513;
    SVAC3D_DestroyMM(&mm, log);
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log[0].text, "SVAC3D_DestroyMM: iMemBlockIdx[513] is invalid!\n");
}

TEST(HandleAllocation, OffsetByteAndRelease)
{
    struct Row {
        size_t raw_offset;
        size_t result_offset;
        unsigned char offset_byte;
    };
    // An aligned raw address still moves by a whole alignment to make room for the byte.
    const Row rows[] = {{0, 32, 32}, {1, 32, 31}, {31, 32, 1}, {32, 64, 32}, {33, 64, 31}};
    for (const Row &r : rows) {
        Arena a;
        a.next_offset = r.raw_offset;
        SVAC3D_INIT_PARAM p{};
        p.pUserData = &a;
        p.MallocFxn = arena_malloc;
        p.FreeFxn = arena_free;
        p.LogFxn = null_log;
        auto *h = static_cast<unsigned char *>(SVAC3D_MallocHandle(&p, 64, 32));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h - a.bytes, (ptrdiff_t)r.result_offset);
        EXPECT_EQ(h[-1], r.offset_byte);
        // The byte before the handle is the distance back to the raw block: from raw offset 33 the
        // handle is at 64 and the byte is 31, and 64 - 31 = 33.
        SVAC3D_FreeHandle(arena_free, &a, h);
        ASSERT_EQ(a.freed.size(), 1u);
        EXPECT_EQ(a.freed[0], a.bytes + r.raw_offset);
    }
    Arena a;
    SVAC3D_FreeHandle(arena_free, &a, nullptr);
    EXPECT_TRUE(a.freed.empty());
}

TEST(HandleAllocation, RefusedSizes)
{
    Arena a;
    SVAC3D_INIT_PARAM p{};
    p.pUserData = &a;
    p.MallocFxn = arena_malloc;
    p.LogFxn = null_log;
    EXPECT_EQ(SVAC3D_MallocHandle(&p, 0, 32), nullptr);
    EXPECT_EQ(SVAC3D_MallocHandle(&p, -5, 32), nullptr);
    EXPECT_EQ(SVAC3D_MallocHandle(&p, 64, 0), nullptr);
    // Adding the alignment to INT32_MAX would overflow a signed 32-bit size.
    EXPECT_EQ(SVAC3D_MallocHandle(&p, INT32_MAX, 32), nullptr);
    EXPECT_EQ(a.calls, 0);
}

} // namespace
