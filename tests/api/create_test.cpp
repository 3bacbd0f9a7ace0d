/*
 * Exercises creating, destroying and querying the decoder through its public C interface, with a
 * test host that supplies the callbacks and counts what they are asked to do. A table of edits to
 * a valid parameter record covers the range checks, and a sweep makes each allocation of a
 * creation fail in turn. The other tests look into the created object, compare the version record
 * byte by byte and call the forwarding names. Tests that create a decoder end by checking the
 * host's live blocks or destroying the handle, so a new test should pair each successful create
 * with a destroy.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dec_obj.h"
#include "support/host.h"

using test::Host;

namespace {

// One row of the table: edit changes a valid record, then code and lines are the exact outcome. An
// empty lines vector is itself a check, since it demands that the call logs nothing.
struct CreateCase {
    const char *name;
    void (*edit)(SVAC3D_INIT_PARAM &);
    uint32_t code;
    std::vector<std::string> lines;  // expected log lines, all level 0
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in place of
// the raw bytes of the struct.
void PrintTo(const CreateCase &c, std::ostream *os) { *os << c.name; }

// Limits are tested in pairs on both sides: width 113 is refused and 114 accepted, 4096 accepted
// and 4097 refused. A changed limit needs both its neighbours and the range in the log text
// updated.
const CreateCase kCases[] = {
    {"width_113", [](SVAC3D_INIT_PARAM &p) { p.iMaxWidth = 113; }, SVAC3D_ERR_WIDTH,
     {"SVAC3D_Create : pstInitParam->iMaxWidth should be in the range of 114 ~ 4096 !\n"}},
    {"width_114", [](SVAC3D_INIT_PARAM &p) { p.iMaxWidth = 114; }, SVAC3D_OK, {}},
    {"width_4096", [](SVAC3D_INIT_PARAM &p) { p.iMaxWidth = 4096; }, SVAC3D_OK, {}},
    {"width_4097", [](SVAC3D_INIT_PARAM &p) { p.iMaxWidth = 4097; }, SVAC3D_ERR_WIDTH,
     {"SVAC3D_Create : pstInitParam->iMaxWidth should be in the range of 114 ~ 4096 !\n"}},
    {"height_113", [](SVAC3D_INIT_PARAM &p) { p.iMaxHeight = 113; }, SVAC3D_ERR_HEIGHT,
     {"SVAC3D_Create : pstInitParam->iMaxHeight should be in the range of 114 ~ 4096 !\n"}},
    {"height_114", [](SVAC3D_INIT_PARAM &p) { p.iMaxHeight = 114; }, SVAC3D_OK, {}},
    {"height_4096", [](SVAC3D_INIT_PARAM &p) { p.iMaxHeight = 4096; }, SVAC3D_OK, {}},
    {"height_4097", [](SVAC3D_INIT_PARAM &p) { p.iMaxHeight = 4097; }, SVAC3D_ERR_HEIGHT,
     {"SVAC3D_Create : pstInitParam->iMaxHeight should be in the range of 114 ~ 4096 !\n"}},
    {"refs_minus1", [](SVAC3D_INIT_PARAM &p) { p.iMaxRefNum = -1; }, SVAC3D_ERR_REF_NUM,
     {"SVAC3D_Create : pstInitParam->iMaxRefNum should be in the range of 0 ~ 15 !\n"}},
    {"refs_0", [](SVAC3D_INIT_PARAM &p) { p.iMaxRefNum = 0; }, SVAC3D_OK, {}},
    {"refs_15", [](SVAC3D_INIT_PARAM &p) { p.iMaxRefNum = 15; }, SVAC3D_OK, {}},
    {"refs_16", [](SVAC3D_INIT_PARAM &p) { p.iMaxRefNum = 16; }, SVAC3D_ERR_REF_NUM,
     {"SVAC3D_Create : pstInitParam->iMaxRefNum should be in the range of 0 ~ 15 !\n"}},
    {"depth_7", [](SVAC3D_INIT_PARAM &p) { p.iBitDepth = 7; }, SVAC3D_ERR_BIT_DEPTH,
     {"SVAC3D_Create : pstInitParam->iBitDepth should be 8 !\n"}},
    {"depth_10", [](SVAC3D_INIT_PARAM &p) { p.iBitDepth = 10; }, SVAC3D_ERR_BIT_DEPTH,
     {"SVAC3D_Create : pstInitParam->iBitDepth should be 8 !\n"}},
    {"thread_type_2", [](SVAC3D_INIT_PARAM &p) { p.eThreadType = 2; }, SVAC3D_ERR_THREAD,
     {"SVAC3D_Create : pstInitParam->eThreadType should be 0 or 1 !\n"}},
    {"single_threads_0", [](SVAC3D_INIT_PARAM &p) { p.iThreadNum = 0; }, SVAC3D_OK, {}},
    {"single_threads_100", [](SVAC3D_INIT_PARAM &p) { p.iThreadNum = 100; }, SVAC3D_OK, {}},
    {"pool_threads_1",
     [](SVAC3D_INIT_PARAM &p) {
         // The thread count is range-checked in this mode: 1 and 5 are refused here, while
         // single_threads_0 and single_threads_100 pass with the thread type left as the host set
         // it.
         p.eThreadType = SVAC3D_MULTI_THREAD;
         p.iThreadNum = 1;
     },
     SVAC3D_ERR_THREAD, {"SVAC3D_Create : pstInitParam->iThreadNum should be in the range of 2 ~ 4 ! 1 is invalid\n"}},
    {"pool_threads_2",
     [](SVAC3D_INIT_PARAM &p) {
         p.eThreadType = SVAC3D_MULTI_THREAD;
         p.iThreadNum = 2;
     },
     SVAC3D_OK, {}},
    {"pool_threads_4",
     [](SVAC3D_INIT_PARAM &p) {
         p.eThreadType = SVAC3D_MULTI_THREAD;
         p.iThreadNum = 4;
     },
     SVAC3D_OK, {}},
    {"pool_threads_5",
     [](SVAC3D_INIT_PARAM &p) {
         p.eThreadType = SVAC3D_MULTI_THREAD;
         p.iThreadNum = 5;
     },
     SVAC3D_ERR_THREAD, {"SVAC3D_Create : pstInitParam->iThreadNum should be in the range of 2 ~ 4 ! 5 is invalid\n"}},
    {"no_malloc", [](SVAC3D_INIT_PARAM &p) { p.MallocFxn = nullptr; }, SVAC3D_ERR_MALLOC_FXN,
     {"SVAC3D_Create : pstInitParam->MallocFxn is NULL !\n"}},
    {"no_free", [](SVAC3D_INIT_PARAM &p) { p.FreeFxn = nullptr; }, SVAC3D_ERR_FREE_FXN,
     {"SVAC3D_Create : pstInitParam->FreeFxn is NULL !\n"}},
    // The first failing check wins: a NULL allocator is reported before a bad width.
    {"order_malloc_before_width",
     [](SVAC3D_INIT_PARAM &p) {
         p.MallocFxn = nullptr;
         p.iMaxWidth = 1;
     },
     SVAC3D_ERR_MALLOC_FXN, {"SVAC3D_Create : pstInitParam->MallocFxn is NULL !\n"}},
    {"order_depth_before_thread",
     [](SVAC3D_INIT_PARAM &p) {
         // Both fields are bad, yet one line is expected, so validation must stop at its first
         // failure.
         p.iBitDepth = 9;
         p.eThreadType = 3;
     },
     SVAC3D_ERR_BIT_DEPTH, {"SVAC3D_Create : pstInitParam->iBitDepth should be 8 !\n"}},
};

class CreateTable : public ::testing::TestWithParam<CreateCase> {};

TEST_P(CreateTable, CodeLogAndHandle)
{
    const CreateCase &c = GetParam();
    Host host;
    SVAC3D_INIT_PARAM p = host.param();
    c.edit(p);
    // The sentinel is neither null nor a real object, so a handle set to null can be told from one
    // never written.
    void *sentinel = reinterpret_cast<void *>(0x1234);
    void *h = sentinel;
    EXPECT_EQ(svac3d_create(&h, &p), c.code);
    // Fatal on purpose, as the loop below indexes host.log by the number of expected lines.
    ASSERT_EQ(host.log.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); i++) {
        EXPECT_EQ(host.log[i].level, 0);
        EXPECT_EQ(host.log[i].text, c.lines[i]);
    }
    if (c.code == SVAC3D_OK) {
        // These stop the test before an unset or null handle could reach svac3d_destroy.
        ASSERT_NE(h, sentinel);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(svac3d_destroy(h), SVAC3D_OK);
    } else {
        EXPECT_EQ(h, sentinel);     // parameter failures leave the handle variable alone
        EXPECT_EQ(host.calls, 0);   // and take nothing from the host
    }
    EXPECT_TRUE(host.live.empty());
}

// The case names become parts of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Boundaries, CreateTable, ::testing::ValuesIn(kCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(Create, NullArgumentsAndNullLog)
{
    Host host;
    SVAC3D_INIT_PARAM p = host.param();
    void *h = nullptr;
    EXPECT_EQ(svac3d_create(nullptr, &p), SVAC3D_ERR_INVALID_ARG);
    EXPECT_EQ(svac3d_create(&h, nullptr), SVAC3D_ERR_INVALID_ARG);
    p.LogFxn = nullptr;
    p.MallocFxn = nullptr;  // not reached: a missing log is reported first, silently
    EXPECT_EQ(svac3d_create(&h, &p), SVAC3D_ERR_LOG_FXN);
    // The counters cover all three calls, so the two argument errors above must be silent and
    // allocate nothing as well.
    EXPECT_EQ(host.calls, 0);
    EXPECT_TRUE(host.log.empty());
}

TEST(Create, InvalidOutputOrderIsCorrected)
{
    Host host;
    SVAC3D_INIT_PARAM p = host.param();
    p.eOutputOrder = 7;
    void *h = nullptr;
    ASSERT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
    // The correction is written back into the caller's own record, not just kept in the decoder.
    EXPECT_EQ(p.eOutputOrder, SVAC3D_DISPLAY_ORDER);
    ASSERT_EQ(host.log.size(), 1u);
    // A corrected parameter logs at level 1, whereas the refusals in the table log at level 0.
    EXPECT_EQ(host.log[0].level, 1);
    EXPECT_EQ(host.log[0].text,
              "SVAC3D_Create : pstInitParam->eOutputOrder is invalid, default to be SVAC3D_DISPLAY_ORDER!\n");
    EXPECT_EQ(static_cast<svac3d_dec_obj *>(h)->output_order, SVAC3D_DISPLAY_ORDER);
    svac3d_destroy(h);
}

TEST(Create, FieldsAfterCreation)
{
    struct Row {
        int w, h;
        uint32_t max_w, max_h, stream_buf;
    };
    // Stored sizes are rounded up to a multiple of 32: 1080 becomes 1088 and 114 becomes 128,
    // while 1120 = 35 * 32 stays. The stream buffer is 3133440 = 1920 * 1088 * 3 / 2 for the rows
    // up to 1920x1088, even the smallest, and three bytes per luma sample for the two larger ones.
    const Row rows[] = {
        {1920, 1088, 1920, 1088, 3133440},
        {1920, 1080, 1920, 1088, 3133440},
        {1920, 1120, 1920, 1120, 3 * 1920 * 1120},
        {4096, 4096, 4096, 4096, 3u * 4096 * 4096},
        {114, 114, 128, 128, 3133440},
    };
    for (const Row &r : rows) {
        Host host;
        SVAC3D_INIT_PARAM p = host.param(r.w, r.h);
        void *h = nullptr;
        ASSERT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
        auto *dec = static_cast<svac3d_dec_obj *>(h);
        EXPECT_EQ(dec->max_width, r.max_w);
        EXPECT_EQ(dec->max_height, r.max_h);
        EXPECT_EQ(dec->stream_buf_size, r.stream_buf);
        EXPECT_EQ(dec->magic, SVAC3D_HANDLE_MAGIC);
        EXPECT_EQ(dec->mem_align, 64u);
        EXPECT_EQ(dec->pic_time_stamp, ~0ull);
        for (uint64_t t : dec->time_stamp_hist) EXPECT_EQ(t, ~0ull);
        EXPECT_EQ(dec->pb_libpic_frm_idx, -1);
        EXPECT_EQ(dec->pb_libpic_library_index, -1);
        EXPECT_EQ(dec->pb_libpic_empty, 1);
        EXPECT_EQ(dec->boundary_passed, 1u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(dec) % 32, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(dec->stream_buf) % 64, 0u);
        EXPECT_EQ(svac3d_destroy(h), SVAC3D_OK);
        EXPECT_TRUE(host.live.empty());
    }
}

// Fails each host allocation of a good creation in turn.
void allocation_sweep(uint32_t thread_type, int max_w = 1920, int max_h = 1088, int refs = 4)
{
    // A creation that succeeds first counts the allocations, which gives the sweep its upper
    // bound. The sweep must use the same parameters, or allocation n would not be the same one.
    Host probe;
    SVAC3D_INIT_PARAM p = probe.param(max_w, max_h);
    p.eThreadType = thread_type;
    p.iMaxRefNum = refs;
    void *h = nullptr;
    ASSERT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
    const int total = probe.calls;
    svac3d_destroy(h);
    // At least two allocations are needed to reach both branches below: the handle's own and a
    // later one.
    ASSERT_GE(total, 2);

    for (int n = 1; n <= total; n++) {
        SCOPED_TRACE(n);
        Host host;
        host.fail_at = n;
        SVAC3D_INIT_PARAM q = host.param(max_w, max_h);
        q.eThreadType = thread_type;
        q.iMaxRefNum = refs;
        void *sentinel = reinterpret_cast<void *>(0x55);
        void *hh = sentinel;
        const uint32_t code = svac3d_create(&hh, &q);
        // The first allocation is the decoder object itself. If it fails, the caller's variable
        // keeps its value; any later failure sets it to null.
        if (n == 1) {
            EXPECT_EQ(code, SVAC3D_ERR_MALLOC);
            EXPECT_EQ(hh, sentinel);
            ASSERT_EQ(host.log.size(), 2u);
            EXPECT_EQ(host.log[0].text, "malloc for decoder handle failed\n");
            EXPECT_EQ(host.log[1].text, "SVAC3D_Create : p_dec_obj malloc failed!\n");
        } else {
            // A later failure may surface as a thread start-up error instead, and then the final
            // log line is left unchecked.
            EXPECT_TRUE(code == SVAC3D_ERR_MALLOC || code == SVAC3D_ERR_THREAD_INIT) << std::hex << code;
            EXPECT_EQ(hh, nullptr);
            if (code == SVAC3D_ERR_MALLOC) {
                ASSERT_FALSE(host.log.empty());
                EXPECT_EQ(host.log.back().text, "ISVAC3D_Create : malloc failed!\n");
            }
        }
        EXPECT_TRUE(host.live.empty()) << "blocks leaked";
        EXPECT_EQ(host.double_frees, 0);
        // With fail_at = 3, two blocks were granted and exactly two must come back. The count also
        // shows that no further allocation succeeds after the failure.
        EXPECT_EQ(host.freed.size(), (size_t)(n - 1));  // every successful allocation released once
    }
}

// A failed ASSERT inside the helper returns from the helper alone, so a test should not add steps
// after this call that rely on it.
TEST(Create, AllocationFailureSweepSingleThread) { allocation_sweep(SVAC3D_SINGLE_THREAD); }
TEST(Create, AllocationFailureSweepThreadPool) { allocation_sweep(SVAC3D_MULTI_THREAD); }
// The largest frames; two frame records keep the sweep's memory small.
TEST(Create, AllocationFailureSweepAtMaximumSize) { allocation_sweep(SVAC3D_SINGLE_THREAD, 4096, 4096, 0); }

TEST(Destroy, NullAndBadMagic)
{
    EXPECT_EQ(svac3d_destroy(nullptr), SVAC3D_ERR_INVALID_ARG);
    // Has the 32-byte alignment FieldsAfterCreation expects of a real decoder, so alignment cannot
    // be the reason for the refusal.
    alignas(32) unsigned char fake[256] = {};
    Host host;
    EXPECT_EQ(svac3d_destroy(fake), SVAC3D_ERR_HANDLE);
    EXPECT_EQ(host.freed.size(), 0u);
}

TEST(Version, RecordByteForByte)
{
    // Bytes not set below stay zero, so the record must also have zeros after each text; the
    // copies leave out the terminators.
    unsigned char golden[80] = {};
    std::memcpy(golden, "reza3rar 1.0.0.20", 17);
    std::memcpy(golden + 48, "2024-11-26", 10);
    golden[76] = 7;
    unsigned char got[96];
    // The non-zero fill exposes any of the first 80 bytes the call fails to write, and the 16
    // bytes behind them reveal a write past the record.
    std::memset(got, 0xAA, sizeof got);
    ASSERT_EQ(svac3d_get_version(reinterpret_cast<SVAC3D_VERSION *>(got)), SVAC3D_OK);
    EXPECT_EQ(std::memcmp(got, golden, 80), 0);
    for (int i = 80; i < 96; i++) EXPECT_EQ(got[i], 0xAA) << "byte " << i << " written";
    EXPECT_EQ(svac3d_get_version(nullptr), SVAC3D_ERR_INVALID_ARG);
}

TEST(Interface, ForwardingNamesReachTheImplementation)
{
    SVAC3D_VERSION a{}, b{};
    EXPECT_EQ(KV_SVAC3D_GetVersion(&a), SVAC3D_OK);
    EXPECT_EQ(RZ_SVAC3D_GetVersion(&b), SVAC3D_OK);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    Host host;
    SVAC3D_INIT_PARAM p = host.param();
    void *h = nullptr;
    ASSERT_EQ(KV_SVAC3D_Create(&h, &p), SVAC3D_OK);
    EXPECT_EQ(KV_SVAC3D_Destroy(h), SVAC3D_OK);
    // The error code, too, must pass through the forwarding name unchanged.
    EXPECT_EQ(KV_SVAC3D_Destroy(nullptr), SVAC3D_ERR_INVALID_ARG);
    EXPECT_TRUE(host.live.empty());
}

// C linkage, because the definition is compiled as C and its symbol name is not mangled.
extern "C" int svac3d_c_header_version_size(void);
TEST(Interface, RecordLayouts)
{
    // This size was computed by the C compiler, the next one by the C++ compiler; both must agree
    // for the record to cross the interface.
    EXPECT_EQ(svac3d_c_header_version_size(), 80);
    static_assert(sizeof(SVAC3D_VERSION) == 80);
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
    // Holds with 8-byte pointers only, hence the guard. From offset 40 to the end are 24 bytes,
    // room for three such pointers.
    static_assert(sizeof(SVAC3D_INIT_PARAM) == 64);
    static_assert(offsetof(SVAC3D_INIT_PARAM, MallocFxn) == 40);
#endif
}

} // namespace
