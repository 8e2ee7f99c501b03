// Helpers shared by the modeldb modules; not part of the database's door.
#pragma once
#include <cstring>

#include "igesimport/modeldb/db.h"
#include "igesimport/support/lib_alloc.h"

// Copies a list record to another row with a member array of its own; the
// destination's array is reused when it holds at least as many items, else
// replaced by a new one (both under tag). False, nothing changed, when the
// row does not exist or memory runs out.
template <typename Rec, typename Item, typename Count>
bool db_copy_list_to_row(int16_t type, int32_t dst, const Rec* src, Item* Rec::*list,
                         Count Rec::*count, const char* tag)
{
    Rec* d = static_cast<Rec*>(db_row(type, dst));
    if (!d) return false;
    Item* items = d->*list;
    if (src->*count > 0) {
        if (!items || d->*count < src->*count) {
            Item* fresh = static_cast<Item*>(
                s_lib_alloc(static_cast<uint32_t>(src->*count), sizeof(Item), tag));
            if (!fresh) return false;
            if (items) s_lib_free(items, tag);
            items = fresh;
        }
        std::memcpy(items, src->*list, static_cast<size_t>(src->*count) * sizeof(Item));
    } else if (items) {
        s_lib_free(items, tag);
        items = nullptr;
    }
    *d = *src;
    d->*list = items;
    return true;
}
