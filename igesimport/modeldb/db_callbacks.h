// Per-type callbacks of the model database (save, restore, release, size,
// duplicate, attribute, state, commit, remove).
#pragma once
#include <cstdint>

// Fills the callback row of one type as the database opens its table.
void db_register_callbacks(int16_t type);
