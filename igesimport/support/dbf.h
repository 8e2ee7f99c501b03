// Record files: numbered in-memory arrays of fixed-size records, stored in
// blocks of 2^shift records so that a record never moves once it exists.
// Results are the error codes below (0 done); address operations give null.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int DBF_OK = 0;
constexpr int DBF_ERR_NO_TABLE = 1;      // no memory to grow the descriptors (open)
constexpr int DBF_ERR_OPEN = 2;          // already open (open)
constexpr int DBF_ERR_NUMBER = 3;        // file number not below the descriptor count
constexpr int DBF_ERR_CLOSED = 4;        // file not open
constexpr int DBF_ERR_MEMORY = 5;        // no memory for a block or the block table
constexpr int DBF_ERR_INDEX = 6;         // record index or count beyond the record count

// Largest block shift: the block mask is 16 bits wide.
constexpr uint16_t DBF_MAX_SHIFT = 16;
// Fixed part of Dbf_Image_Size, and the bytes per block-table entry in it.
constexpr uint32_t DBF_IMAGE_HEADER = 20;
constexpr uint32_t DBF_IMAGE_BLOCK_ENTRY = 4;

struct DbfFile {
    uint32_t blocks;        // blocks allocated (block-table entries in use)
    void** block_table;     // null when there is none
    uint32_t record_count;  // highest index written + 1, or the truncated count
    uint16_t record_size;   // 0: closed
    uint16_t block_shift;
    uint16_t block_mask;
    uint8_t last_error;     // last error 5 or 6 met on this file
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(DbfFile) == 20, "DbfFile size");
static_assert(offsetof(DbfFile, blocks) == 0, "DbfFile.blocks");
static_assert(offsetof(DbfFile, block_table) == 4, "DbfFile.block_table");
static_assert(offsetof(DbfFile, record_count) == 8, "DbfFile.record_count");
static_assert(offsetof(DbfFile, record_size) == 12, "DbfFile.record_size");
static_assert(offsetof(DbfFile, block_shift) == 14, "DbfFile.block_shift");
static_assert(offsetof(DbfFile, block_mask) == 16, "DbfFile.block_mask");
static_assert(offsetof(DbfFile, last_error) == 18, "DbfFile.last_error");
#endif

// Process-wide state: descriptors indexed by file number, their count, and
// the last error of any operation.
extern DbfFile* dbf_files;
extern uint16_t dbf_file_count;
extern uint16_t dbf_last_error;

int Dbf_Open(uint16_t n, uint16_t record_size, uint16_t block_shift);
int Dbf_Close(uint16_t n);
void Dbf_Close_All();
void* Dbf_Get_Block(uint16_t n, uint32_t b);
void* Dbf_Record_Address(uint16_t n, uint32_t i);
void* Dbf_Record_Pointer(uint16_t n, uint32_t i);
int Dbf_Write(uint16_t n, uint32_t i, const void* source);
int Dbf_Read(uint16_t n, uint32_t i, void* destination);
int Dbf_Truncate(uint16_t n, uint32_t c);
int Dbf_Image_Size(uint16_t n, uint32_t* out_size);

// The descriptor of file n, or null when n is not below the descriptor
// count. For reading the record count and size; do not change it.
const DbfFile* Dbf_Descriptor(uint16_t n);
