// CTU record, the coding-tree node, and the per-CTU neighbour flags.
#pragma once
#include <pthread.h>

#include <cstddef>

#include "common/types.h"

struct svac3d_dec_obj;

constexpr u32 MAX_CU_NUM_IN_LCU = 64;
constexpr u32 MAX_TU_NUM_IN_LCU = 256;
constexpr u32 MAX_CTB_SIZE = 32;
constexpr u32 MAX_QP = 63;

// Prediction kinds of a CU.
constexpr u32 MODE_INTRA = 0;
constexpr u32 MODE_INTER = 1;
constexpr u32 MODE_SKIP = 2;

// Which components a coding-tree node carries.
constexpr u32 TREE_LC = 0;
constexpr u32 TREE_L = 1;
constexpr u32 TREE_C = 2;

// Prediction constraint a 64-sample node passes to its children.
constexpr u32 CONS_NONE = 0;
constexpr u32 CONS_INTRA = 1;
constexpr u32 CONS_INTER = 2;

// Motion data of one prediction part. Only the list-0 entries are written.
struct PuInfo {
    u32 iMrgFlag;      // 1 for skip and direct CUs
    u32 iMrgIdx;       // 0 or 3
    u32 iInterDir;     // always 0: list 0
    u32 iRefIdx[2];
    i32 iMvd[2][2];    // per list: horizontal, vertical; quarter luma samples
};

// One square CU; an 8x8 area coded as 4x4 luma parts is one CU in four-part mode.
struct CuInfo {
    u32 x0;
    u32 y0;
    u8 iLog2CuSize;
    u8 iCuFlag;
    u8 iSkipFlag;
    u32 iPredMode;
    u32 iPartMode;     // 3: four-part mode
    u32 iLumaIpm[4];   // per part
    u32 iChromaIpm;
    u8 pcm_flag;
    i8 iQPLuma;
    i8 iQpCb;
    i8 iQpCr;
    u32 iTUIdx;        // number of TU records of the CU
    PuInfo stPuInfo[4];
    // Chroma coded-block flags of a CU whose luma is PCM and whose chroma is not: such a
    // CU keeps no TU record, the one its flags were parsed into is reused.
    u8 iPcmCbfCb;
    u8 iPcmCbfCr;
};

struct TuInfo {
    u32 iTuX;
    u32 iTuY;
    u32 iScanRegionX[3];
    u32 iScanRegionY[3];
    u8 iLog2TuSize;
    u8 iCbfCb;
    u8 iCbfCr;
    u8 iCbfY;
    u8 iTuFlag[3];
};

// Hand-over between the CTU rows of parallel decoding. The flags next to the mutexes and
// conditions say whether they were initialised, for destruction. row_stop is accessed
// atomically (std::atomic_ref) so that the record stays a plain copyable structure.
struct svac3_row_sync {
    void *prev_row;
    i32 row_progress;
    void *prev_lcu_row;
    void *prev_patch_save;
    void *prev_state_save;
    i32 nal_pos;
    i32 row_parsed;
    i32 parse_mutex_init;
    pthread_mutex_t parse_mutex;
    i32 parse_cond_init;
    pthread_cond_t parse_cond;
    i32 row_stop;
    i32 progress_mutex_init;
    pthread_mutex_t progress_mutex;
    i32 progress_cond_init;
    pthread_cond_t progress_cond;
};

struct svac3_ctu {
    i32 rx;
    i32 ry;
    u32 xCtb;
    u32 yCtb;
    u32 log2Unit;
    u32 CtbLog2SizeY;
    u32 CtbSizeY;
    u32 CtbWidthC;
    u32 CtbHeightC;
    u32 patchEndFlag;
    u32 iCUIdx;
    u32 iTotalTU;
    u32 xBound;        // right limit of the CTU's patch column, exclusive
    u32 yBound;        // bottom limit of the CTU, exclusive
    u8 upAvail;        // the neighbour CTU exists and lies in the same patch
    u8 leftAvail;
    u8 upLeftAvail;
    u8 upRightAvail;
    // One contiguous block, cleared by a single fill per CTU; SIMD kernels need the alignment.
    alignas(32) i16 coefY[MAX_CTB_SIZE * MAX_CTB_SIZE];
    i16 coefCb[MAX_CTB_SIZE * MAX_CTB_SIZE / 4];
    i16 coefCr[MAX_CTB_SIZE * MAX_CTB_SIZE / 4];
    CuInfo cuInfo[MAX_CU_NUM_IN_LCU];
    TuInfo tuInfo[MAX_TU_NUM_IN_LCU];
    svac3_row_sync row_sync;
    u8 leftPatchEdge;  // the CTU to the left lies in another patch
    u8 upPatchEdge;
};
static_assert(offsetof(svac3_ctu, coefCb) == offsetof(svac3_ctu, coefY) + sizeof(svac3_ctu::coefY));
static_assert(offsetof(svac3_ctu, coefCr) == offsetof(svac3_ctu, coefCb) + sizeof(svac3_ctu::coefCb));
static_assert(offsetof(svac3_ctu, coefY) % 32 == 0 && alignof(svac3_ctu) >= 32);

// One node of the coding tree, built by its parent; read by the syntax-element decoders.
struct svac3_tree_node {
    u32 x;
    u32 y;
    u8 qt_depth;
    u8 bet_depth;      // binary splits since the last quad split
    u8 width;
    u8 height;
    u8 log2_width;
    u8 log2_height;
    u32 unit_idx;      // top-left 4x4 unit in the per-4x4 maps
    u32 tree_status;
    u32 cons_mode;
    u8 part_idx;       // quadrant in its 8x8 area for nodes 4 wide or high
    u32 decode_order;  // of the first 4x4 unit
    i32 coef_offset;   // luma offset in the CTU's coefficient buffers
    u8 left_avail;     // the units beside the node may be neighbours, subject to decode order
    u8 up_avail;
};

// Enters the CTU into patch_map and derives its neighbour flags and bounds. The position
// fields (rx, ry, xCtb, yCtb, CtbSizeY) are set before.
void update_ctu(svac3d_dec_obj *dec, svac3_ctu *ctu);
