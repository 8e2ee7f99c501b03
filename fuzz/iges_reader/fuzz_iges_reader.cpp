// Reads any bytes as an IGES file from memory, then runs the steps that
// follow the read: index, padding, clamping and the matrix lookups.
#include <cstddef>
#include <cstdint>

#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_matrix.h"
#include "igesimport/iges/igs_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    igs_text_table_create(IGS_TEXT_TABLE_ROOM);
    IgesGlobal* g = nullptr;
    IgesEntity* head = igs_read_entities_mem(reinterpret_cast<const char*>(data), size, "fuzz", &g);
    igs_entity_head = head;
    igs_index_entities();
    igs_pad_parameters(head);
    for (IgesEntity* e = head; e; e = e->next) {
        igs_clamp_parameters(e);
        double x = 1, y = 2, z = 3;
        igs_matrix_apply(x, y, z, &x, &y, &z, igs_entity_matrix(e));
        igs_status_digit(e->status, 4);
        if (e->level < 0) igs_entity_by_de(e->level);
        for (int32_t i = 0; i < 3; ++i) igs_text_at(e->first_text + i);
    }
    igs_free_index();
    igs_free_entities(&head);
    igs_entity_head = nullptr;
    igs_text_table_free();
    igs_free_value_buffer();
    igs_free_global();
    return 0;
}
