#include "igesimport/support/dbf.h"

#include "igesimport/support/lib_alloc.h"

#include <cstring>

DbfFile* dbf_files = nullptr;
uint16_t dbf_file_count = 0;
uint16_t dbf_last_error = 0;

namespace {

int fail(int code) {
    dbf_last_error = static_cast<uint16_t>(code);
    return code;
}

// Error 5 or 6 is kept in the descriptor as well.
int fail_file(DbfFile* f, int code) {
    f->last_error = static_cast<uint8_t>(code);
    return fail(code);
}

// The open descriptor of file n, or null with error 3 or 4 set.
DbfFile* open_file(uint16_t n) {
    if (n >= dbf_file_count) {
        fail(DBF_ERR_NUMBER);
        return nullptr;
    }
    DbfFile* f = &dbf_files[n];
    if (f->record_size == 0) {
        fail(DBF_ERR_CLOSED);
        return nullptr;
    }
    return f;
}

uint32_t records_per_block(const DbfFile* f) { return static_cast<uint32_t>(f->block_mask) + 1; }

// Bytes of one block; the product stays within 32 bits (mask + 1 <= 2^16).
uint32_t block_bytes(const DbfFile* f) { return records_per_block(f) * f->record_size; }

void* record_in_block(DbfFile* f, void* block, uint32_t i) {
    return static_cast<unsigned char*>(block) + static_cast<size_t>(i & f->block_mask) * f->record_size;
}

// Entries the block table holds for a number of blocks: the next power of
// two, so that a growing file copies its table O(log n) times, not once per
// block. The table always holds at least this many entries.
uint32_t table_entries(uint32_t blocks) {
    if (blocks == 0) return 0;
    uint32_t n = 1;
    while (n < blocks && n <= UINT32_MAX / 2) n <<= 1;
    return n < blocks ? blocks : n;
}

// The block holding record i, allocating what is missing up to it.
void* block_for_write(DbfFile* f, uint32_t i) {
    uint32_t b = i >> f->block_shift;
    if (b < f->blocks) return f->block_table[b];
    if (b == UINT32_MAX) {
        fail_file(f, DBF_ERR_MEMORY);
        return nullptr;
    }
    if (!f->block_table || b + 1 > table_entries(f->blocks)) {
        void* table = l_lib_realloc(f->block_table, table_entries(b + 1), sizeof(void*), "Dbf_Get_Block");
        if (!table) {
            fail_file(f, DBF_ERR_MEMORY);
            return nullptr;
        }
        f->block_table = static_cast<void**>(table);
    }
    for (uint32_t k = f->blocks; k <= b; ++k) {
        void* block = l_lib_alloc(block_bytes(f), 1, "Dbf_Get_Block");
        if (!block) {
            // The file stays as it was: the blocks made by this call go again.
            for (uint32_t j = f->blocks; j < k; ++j) {
                l_lib_free(f->block_table[j], "Dbf_Get_Block");
                f->block_table[j] = nullptr;
            }
            fail_file(f, DBF_ERR_MEMORY);
            return nullptr;
        }
        f->block_table[k] = block;
    }
    f->blocks = b + 1;
    return f->block_table[b];
}

void release_blocks(DbfFile* f, uint32_t keep, const char* tag) {
    for (uint32_t k = keep; k < f->blocks; ++k) l_lib_free(f->block_table[k], tag);
    f->blocks = keep;
}

}  // namespace

int Dbf_Open(uint16_t n, uint16_t record_size, uint16_t block_shift) {
    // The descriptor count is 16 bits wide, so the last number cannot be used.
    if (n == UINT16_MAX) return fail(DBF_ERR_NO_TABLE);
    if (n >= dbf_file_count) {
        uint32_t count = static_cast<uint32_t>(n) + 1;
        void* table = l_lib_realloc(dbf_files, count, sizeof(DbfFile), "Dbf_Open");
        if (!table) return fail(DBF_ERR_NO_TABLE);
        dbf_files = static_cast<DbfFile*>(table);
        std::memset(dbf_files + dbf_file_count, 0, sizeof(DbfFile) * (count - dbf_file_count));
        dbf_file_count = static_cast<uint16_t>(count);
    }
    DbfFile* f = &dbf_files[n];
    if (f->record_size != 0) return fail(DBF_ERR_OPEN);
    // A wider shift would not fit the 16-bit block mask.
    if (block_shift > DBF_MAX_SHIFT) return fail(DBF_ERR_MEMORY);
    f->record_size = record_size;
    f->block_shift = block_shift;
    f->block_mask = static_cast<uint16_t>((1u << block_shift) - 1);
    return fail(DBF_OK);
}

int Dbf_Close(uint16_t n) {
    DbfFile* f = open_file(n);
    if (!f) return dbf_last_error;
    release_blocks(f, 0, "Dbf_Close");
    // A file never written has no table; releasing nothing is no error.
    if (f->block_table) l_lib_free(f->block_table, "Dbf_Close");
    std::memset(f, 0, sizeof *f);
    return fail(DBF_OK);
}

void Dbf_Close_All() {
    if (!dbf_files) return;
    for (uint16_t n = 0; n < dbf_file_count; ++n)
        if (dbf_files[n].record_size != 0) Dbf_Close(n);
    l_lib_free(dbf_files, "Dbf_Close_All");
    dbf_files = nullptr;
    dbf_file_count = 0;
    dbf_last_error = 0;
}

void* Dbf_Get_Block(uint16_t n, uint32_t b) {
    DbfFile* f = open_file(n);
    if (!f) return nullptr;
    if (b >= (UINT32_MAX >> f->block_shift) + 1) {
        fail_file(f, DBF_ERR_MEMORY);
        return nullptr;
    }
    return block_for_write(f, b << f->block_shift);
}

void* Dbf_Record_Address(uint16_t n, uint32_t i) {
    DbfFile* f = open_file(n);
    if (!f) return nullptr;
    void* block = block_for_write(f, i);
    if (!block) return nullptr;
    if (i >= f->record_count) f->record_count = i + 1;
    fail(DBF_OK);
    return record_in_block(f, block, i);
}

void* Dbf_Record_Pointer(uint16_t n, uint32_t i) {
    DbfFile* f = open_file(n);
    if (!f) return nullptr;
    if (i >= f->record_count) {
        fail_file(f, DBF_ERR_INDEX);
        return nullptr;
    }
    fail(DBF_OK);
    return record_in_block(f, f->block_table[i >> f->block_shift], i);
}

int Dbf_Write(uint16_t n, uint32_t i, const void* source) {
    void* record = Dbf_Record_Address(n, i);
    if (!record) return dbf_last_error;
    std::memcpy(record, source, dbf_files[n].record_size);
    return DBF_OK;
}

int Dbf_Read(uint16_t n, uint32_t i, void* destination) {
    const void* record = Dbf_Record_Pointer(n, i);
    if (!record) return dbf_last_error;
    std::memcpy(destination, record, dbf_files[n].record_size);
    return DBF_OK;
}

int Dbf_Truncate(uint16_t n, uint32_t c) {
    DbfFile* f = open_file(n);
    if (!f) return dbf_last_error;
    if (c > f->record_count) return fail_file(f, DBF_ERR_INDEX);
    uint32_t needed = c == 0 ? 0 : ((c - 1) >> f->block_shift) + 1;
    if (needed < f->blocks) {
        release_blocks(f, needed, "Dbf_Truncate 1");
        if (needed == 0) {
            l_lib_free(f->block_table, "Dbf_Truncate 0");
            f->block_table = nullptr;
        } else {
            void* table = l_lib_realloc(f->block_table, table_entries(needed), sizeof(void*), "Dbf_Truncate");
            // A table that cannot shrink is still valid as it is.
            if (table) f->block_table = static_cast<void**>(table);
        }
    }
    f->record_count = c;
    return fail(DBF_OK);
}

int Dbf_Image_Size(uint16_t n, uint32_t* out_size) {
    DbfFile* f = open_file(n);
    if (!f) return dbf_last_error;
    uint64_t size = DBF_IMAGE_HEADER + static_cast<uint64_t>(f->blocks) * (DBF_IMAGE_BLOCK_ENTRY + block_bytes(f));
    *out_size = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    return fail(DBF_OK);
}

const DbfFile* Dbf_Descriptor(uint16_t n) { return n < dbf_file_count ? &dbf_files[n] : nullptr; }
