// Lookup from a directory-entry sequence number to its IgesEntity: a walk
// with a one-entry cache while the file is read, then the direct table
// tableau_pointeur, built together with the entity statistics of the report.
#pragma once
#include <cstdint>

#include "igesimport/iges/igs_entity.h"

// The list that igs_index_entities indexes; the driver publishes it here.
extern IgesEntity* igs_entity_head;

// Direct table: entry n is the entity of sequence number n (null when none).
extern IgesEntity** tableau_pointeur;
extern int32_t tableau_pointeur_size;

// Walk with the one-entry cache; a negative number is taken by magnitude.
IgesEntity* igs_find_entity(int32_t seq, IgesEntity* head);
// Forgets the cache (a new list, or the old one released).
void igs_find_reset();

// Builds tableau_pointeur over igs_entity_head and fills igs_statistics.
// Numbers of 0 or less are not indexed. 1 done, 0 when the table could not
// be allocated (every lookup then answers null).
int igs_index_entities();
// Entity of a sequence number (magnitude taken), null when none.
IgesEntity* igs_entity_by_de(int32_t seq, IgesEntity* head = nullptr);
void igs_free_index();

// Entity statistics of the import report: one row per type 100..514
// (row = type - 100); rows of the unused types 431..433 count the ranges
// 600-699, 5001-9999 and 10000-99999 instead.
constexpr int32_t IGS_STAT_FIRST_TYPE = 100;
constexpr int32_t IGS_STAT_LAST_TYPE = 514;
constexpr int32_t IGS_STAT_TYPE_ROWS = IGS_STAT_LAST_TYPE - IGS_STAT_FIRST_TYPE + 1;
constexpr int32_t IGS_STAT_ROW_600 = 331;
constexpr int32_t IGS_STAT_ROW_5001 = 332;
constexpr int32_t IGS_STAT_ROW_10000 = 333;
// Form tables: 106 groups 1-3, 11-13, 20-21, 31-38, 40, 63; 212 groups 0-8,
// 100-105; 402 forms 1, 2, 3, 4, 5, 7, 9, 12, 13, 14, 15, 16, 18 then the
// range 5001-9999; 406 forms 1-3, 5-18 then the range 5001-9999.
constexpr int32_t IGS_STAT_106_ROWS = 6;
constexpr int32_t IGS_STAT_212_ROWS = 2;
constexpr int32_t IGS_STAT_402_ROWS = 14;
constexpr int32_t IGS_STAT_406_ROWS = 18;

struct IgsStatistics {
    int32_t type_count[IGS_STAT_TYPE_ROWS];
    int32_t form106[IGS_STAT_106_ROWS];
    int32_t form212[IGS_STAT_212_ROWS];
    int32_t form402[IGS_STAT_402_ROWS];
    int32_t form406[IGS_STAT_406_ROWS];
};
extern IgsStatistics igs_statistics;

// Clears every count; the label messages of the rows are fixed tables
// (report_type_label).
void report_reset_statistics();
// Adds one entity of (type, form) to igs_statistics.
void igs_statistics_count(int32_t type, int32_t form);
// Row of a form in its table, -1 when the form is not counted.
int32_t igs_stat_row_106(int32_t form);
int32_t igs_stat_row_212(int32_t form);
int32_t igs_stat_row_402(int32_t form);
int32_t igs_stat_row_406(int32_t form);
