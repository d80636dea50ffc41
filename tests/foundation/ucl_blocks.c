/* A second reader and writer of compressed block streams, straight on UCL's
   own NRV2E routines: "d SIZE IN OUT" decodes a stream of SIZE-byte blocks,
   "c SIZE IN OUT" makes one at level 10. Exit code 0 on success. */
#include <stdio.h>
#include <stdlib.h>
#include <ucl/ucl.h>

/* Each block is a 4-byte little-endian length followed by that many compressed bytes. Input ending
   exactly between blocks is success; ending inside a length field gives 2, inside the data 4. */
static int decode(unsigned char* src, unsigned char* dst, unsigned long size, unsigned long bound, FILE* in,
                  FILE* out) {
  for (;;) {
    unsigned char field[4];
    size_t got = fread(field, 1, 4, in);
    if (got == 0) return 0;
    if (got < 4) return 2;
    unsigned long len = field[0] | (field[1] << 8) | (field[2] << 16) | ((unsigned long)field[3] << 24);
    /* src holds bound bytes, so a larger length must be rejected before the read. */
    if (len == 0 || len > bound) return 3;
    if (fread(src, 1, len, in) != len) return 4;
    /* Capacity on the way in, decoded length on the way out, so it is set again for each block. */
    ucl_uint dst_len = (ucl_uint)size;
    if (ucl_nrv2e_decompress_safe_8(src, (ucl_uint)len, dst, &dst_len, NULL) != UCL_E_OK) return 5;
    if (fwrite(dst, 1, dst_len, out) != dst_len) return 6;
  }
}

static int encode(unsigned char* src, unsigned char* dst, unsigned long size, FILE* in, FILE* out) {
  for (;;) {
    /* The last block may be shorter than size; got carries its real length. */
    size_t got = fread(src, 1, size, in);
    if (got == 0) return 0;
    ucl_uint dst_len = 0;
    if (ucl_nrv2e_99_compress(src, (ucl_uint)got, dst, &dst_len, NULL, 10, NULL, NULL) != UCL_E_OK) return 5;
    unsigned char field[4] = {dst_len & 0xFF, (dst_len >> 8) & 0xFF, (dst_len >> 16) & 0xFF, (dst_len >> 24) & 0xFF};
    if (fwrite(field, 1, 4, out) != 4 || fwrite(dst, 1, dst_len, out) != dst_len) return 6;
  }
}

int main(int argc, char** argv) {
  if (argc != 5 || ucl_init() != UCL_E_OK) return 1;
  unsigned long size = strtoul(argv[2], NULL, 10);
  if (size == 0 || size > (16ul << 20)) return 1;
  /* Room for data that grows when compressed: 65536 gives 65536 + 8192 + 256 = 73984. Both buffers
     get it, since compressed data sits in src when decoding and in dst when encoding. */
  unsigned long bound = size + size / 8 + 256;
  FILE* in = fopen(argv[3], "rb");
  FILE* out = fopen(argv[4], "wb");
  unsigned char* src = malloc(bound);
  unsigned char* dst = malloc(bound);
  int rc = 1;
  if (in && out && src && dst)
    rc = argv[1][0] == 'd' ? decode(src, dst, size, bound, in, out) : encode(src, dst, size, in, out);
  free(src);
  free(dst);
  /* Buffered output may fail only when flushed here, so a failed close overrides rc. */
  if (out && fclose(out) != 0) rc = 7;
  if (in) fclose(in);
  return rc;
}
