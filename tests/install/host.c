/* A host of the installed library, built against nothing but the public header:
 * decodes a stream file with the stream call in small chunks, writes every picture
 * as packed I420 of its visible samples and prints the number of pictures. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <svac3d.h>

/* Far more calls than a test stream needs: a loop that runs this long is stuck. */
#define MAX_CALLS 10000000L

static void *host_malloc(void *user, size_t size)
{
    (void)user;
    return malloc(size);
}

static void host_free(void *user, void *address)
{
    (void)user;
    free(address);
}

static void host_log(void *user, int32_t level, const char *format, ...)
{
    va_list ap;
    (void)user;
    if (level != SVAC3D_LOG_ERROR) return;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
}

static int write_plane(FILE *f, const uint8_t *p, uint32_t stride, uint32_t w, uint32_t h)
{
    uint32_t y;
    for (y = 0; y < h; y++)
        if (fwrite(p + (size_t)y * stride, 1, w, f) != w) return 0;
    return 1;
}

static int write_picture(FILE *f, const SVAC3D_OUT_ARGS *out)
{
    const uint32_t cw = (out->PicWidth + 1) / 2, ch = (out->PicHeight + 1) / 2;
    if (!f) return 1;
    return write_plane(f, out->pPlane[0], out->LumaStride, out->PicWidth, out->PicHeight) &&
           write_plane(f, out->pPlane[1], out->ChromaStride, cw, ch) &&
           write_plane(f, out->pPlane[2], out->ChromaStride, cw, ch);
}

/* Counts a call's picture or error; 0 when the picture cannot be written. */
static int take(uint32_t r, const SVAC3D_OUT_ARGS *out, FILE *dst, long *pictures, long *errors)
{
    if (r != SVAC3D_OK) {
        (*errors)++;
        return 1;
    }
    if (out->DecodeStatus != SVAC3D_STATUS_PICTURE) return 1;
    (*pictures)++;
    return write_picture(dst, out);
}

int main(int argc, char **argv)
{
    SVAC3D_VERSION version;
    SVAC3D_INIT_PARAM param;
    SVAC3D_IN_ARGS in;
    SVAC3D_OUT_ARGS out;
    uint8_t chunk[4096], none = 0;
    void *h = NULL;
    FILE *src, *dst = NULL;
    long pictures = 0, errors = 0, calls = 0;
    uint64_t stamp = 0;
    size_t n;
    uint32_t r;
    int ok = 1;

    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s STREAM [OUT.yuv]\n", argv[0]);
        return 2;
    }
    if (svac3d_get_version(&version) != SVAC3D_OK) return 2;
    src = fopen(argv[1], "rb");
    if (!src) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 2;
    }
    if (argc == 3 && !(dst = fopen(argv[2], "wb"))) {
        fprintf(stderr, "cannot open %s\n", argv[2]);
        fclose(src);
        return 2;
    }

    memset(&param, 0, sizeof param);
    param.iMaxWidth = 1920;
    param.iMaxHeight = 1088;
    param.iMaxRefNum = 4;
    param.iBitDepth = 8;
    param.eThreadType = SVAC3D_SINGLE_THREAD;
    param.eOutputOrder = SVAC3D_DISPLAY_ORDER;
    param.MallocFxn = host_malloc;
    param.FreeFxn = host_free;
    param.LogFxn = host_log;
    r = svac3d_create(&h, &param);
    if (r != SVAC3D_OK) {
        fprintf(stderr, "svac3d_create: 0x%08X\n", (unsigned)r);
        fclose(src);
        if (dst) fclose(dst);
        return 2;
    }

    /* Each chunk until the call asks for the next; after a picture or a dropped
     * unit the rest of the chunk goes in again. */
    while (ok && (n = fread(chunk, 1, sizeof chunk, src)) > 0) {
        in.pStream = chunk;
        in.StreamLen = (uint32_t)n;
        in.TimeStamp = stamp++;
        in.DecodeMode = SVAC3D_DECODE_NORMAL;
        for (;;) {
            memset(&out, 0, sizeof out);
            if (++calls > MAX_CALLS) {
                ok = 0;
                break;
            }
            r = svac3d_decode_stream(h, &in, &out);
            if (r == SVAC3D_NEED_DATA) break;
            if (!take(r, &out, dst, &pictures, &errors)) {
                ok = 0;
                break;
            }
            in.pStream += out.UsedLen;
            in.StreamLen -= out.UsedLen;
        }
    }
    /* The pictures still held, one per end call. */
    while (ok) {
        in.pStream = &none;
        in.StreamLen = 0;
        in.TimeStamp = stamp;
        in.DecodeMode = SVAC3D_DECODE_END;
        memset(&out, 0, sizeof out);
        if (++calls > MAX_CALLS) {
            ok = 0;
            break;
        }
        r = svac3d_decode_stream(h, &in, &out);
        if (r == SVAC3D_OK && out.DecodeStatus == SVAC3D_STATUS_NO_PICTURE) break;
        if (!take(r, &out, dst, &pictures, &errors)) ok = 0;
    }

    if (svac3d_destroy(h) != SVAC3D_OK) ok = 0;
    if (ferror(src)) ok = 0;
    fclose(src);
    if (dst && fclose(dst) != 0) ok = 0;
    printf("%s: %ld pictures, %ld errors\n", version.VersionText, pictures, errors);
    return ok && errors == 0 ? 0 : 1;
}
