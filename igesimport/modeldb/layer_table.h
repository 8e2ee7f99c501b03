// Layer table manager: numbered layers with a name and three flag bytes,
// and sum layers (number -2, found by name) holding lists of layer
// numbers. One current table lives in module state; every operation also
// takes the table it works on. Results 0, or 4 when memory runs out.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int16_t LAYER_FREE = -1;
constexpr int16_t LAYER_SUM = -2;
constexpr int LAYER_ERR_MEMORY = 4;

struct LayerRecord {
    int16_t number;
    char* comment;
    uint8_t flag_a, flag_b, flag_c;
    int16_t sum_count;
    int16_t* sum_list;
};

struct LayerTable {
    LayerRecord* records;
    int16_t count;
};

// The module's current table.
LayerTable* layer_current();
// Frees every record of a table and empties it.
void layer_table_release(LayerTable* t);

void LayerInit(LayerRecord* r);
void LayerFree(LayerRecord* r);
int ltLayerCopy(LayerRecord* r, int16_t number, const char* comment, uint8_t a, uint8_t b,
                uint8_t c, int16_t sum_count, const int16_t* sum_list);
int LayerFind(const LayerTable* t, int16_t number, const char* name);
int sLayerCreate(LayerTable* t);
int LayerPut(LayerTable* t, int16_t number, const char* comment, uint8_t a, uint8_t b, uint8_t c,
             int16_t sum_count, const int16_t* sum_list);
int LayerLookup(const LayerTable* t, int16_t number, const char* name, LayerRecord* out);
const LayerRecord* LayerFindRecord(const LayerTable* t, int16_t number, const char* name);
int sLayerPutNormal(LayerTable* t, int16_t number, const char* name, uint8_t a, uint8_t b);
int sLayerPutSum(LayerTable* t, int16_t number, const char* name, int16_t count, const int16_t* list);
int LayerGet(const LayerTable* t, int16_t number, const char* name, char* buffer, size_t size,
             uint8_t* a, uint8_t* b, int16_t* sum_count, int16_t** sum_list);
void LayerClear(LayerTable* t, int index);
int sLayerSumPut(LayerRecord* r, int16_t number);
int16_t LayerSumRemove(LayerRecord* r, int16_t number);
bool LayerSumHas(const LayerRecord* r, int16_t number);
bool LayerAnyFlagA(const int16_t* numbers, int count);
int LayerSetCurrent(int16_t number, const char* name);
uint8_t LayerGetFlagA(const LayerTable* t, int16_t number, const char* name);
uint8_t LayerGetFlagB(const LayerTable* t, int16_t number, const char* name);
uint8_t LayerGetFlagC(const LayerTable* t, int16_t number, const char* name);
int LayerSetFlagA(LayerTable* t, int16_t number, const char* name, uint8_t value);
int LayerSetFlagB(LayerTable* t, int16_t number, const char* name, uint8_t value);
int LayerSetFlagC(LayerTable* t, int16_t number, const char* name, uint8_t value);
int sLayerSetComment(LayerTable* t, int16_t number, const char* name, const char* text);
void LayerSort(LayerTable* t);
void LayerCompact(LayerTable* t);
