// Record codec: a format string of one letter per value drives writing to a
// stream, reading from it, packing into memory and unpacking from memory.
// Values are little-endian whatever the machine, without padding.
//
//   letter  bytes       writer / packer takes       reader / unpacker fills
//   b c     1           int (low byte)              uint8_t* (or char*)
//   i       2           int (low 16 bits)           int16_t*
//   l       4           int32_t                     int32_t*
//   f       4           double, stored as float     float*
//   d       8           double                      double*
//   s       1 + length  const char* (cut to 255)    char[CODEC_STRING_BUFFER]
//   n       0           int count for the next letter (the reader takes the
//                       count as a value too)
//
// "n" before a letter other than s makes it an array of count items passed
// by address (bytes, int16_t, int32_t, float, double as in memory); a count
// of 0 or below means one item, still passed by address. Any other
// character stores nothing and cancels a pending count, so blanks may group
// letters.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Destination size for an "s" value: 255 characters and the terminator.
constexpr size_t CODEC_STRING_BUFFER = 256;
constexpr size_t CODEC_STRING_MAX = 255;

// Float format: 2 stores f and d values in the Microsoft Binary Format, any
// other value (1 at start) as IEEE images.
constexpr uint8_t CODEC_FLOAT_IEEE = 1;
constexpr uint8_t CODEC_FLOAT_MBF = 2;
extern uint8_t codec_float_format;

// Bytes written (as the letters define them); stops at the first stream error.
int codec_write(FILE* stream, const char* format, ...);

// Items read (an array of n counts n); 0 when a read came short or failed,
// -1 when the end of the stream was reached.
int codec_read(FILE* stream, const char* format, ...);

// Bytes packed into / consumed from buffer.
int codec_pack(void* buffer, const char* format, ...);
int codec_unpack(const void* buffer, const char* format, ...);

// Bounded twins: as above, but -1 (nothing beyond the size touched) when
// the format needs more than size bytes.
int codec_pack_n(void* buffer, size_t size, const char* format, ...);
int codec_unpack_n(const void* buffer, size_t size, const char* format, ...);

// MBF conversions of single and double images (little-endian, in place on
// the value). A value MBF cannot represent is left unconverted.
uint32_t codec_ieee_to_mbf4(uint32_t ieee);
uint32_t codec_mbf4_to_ieee(uint32_t mbf);
uint64_t codec_ieee_to_mbf8(uint64_t ieee);
uint64_t codec_mbf8_to_ieee(uint64_t mbf);
