// Annotations: with the Dimensions option, IGES notes, leaders, witness
// lines, centre lines and dimensions become Dimension elements. Each
// converter creates pending Texts, Segments and Arcs and adds them to the
// member list of its annotation; the driver then makes one Dimension of
// the kind its dispatch row gives, or discards the pending members.
// In drawing mode every part is placed into the view that it names.
#pragma once
#include <cstdint>
#include <vector>

#include "igesimport/iges/igs_driver.h"
#include "igesimport/modeldb/db_records.h"
#include "igesimport/modeldb/wkf.h"
#include "igesimport/support/vecmat.h"

// IGES types of the annotations and their parts.
constexpr int32_t IGS_TYPE_COPIOUS = 106;
constexpr int32_t IGS_TYPE_NOTE = 212;
constexpr int32_t IGS_TYPE_NEW_NOTE = 213;
constexpr int32_t IGS_TYPE_LEADER = 214;

// Dimension kinds of the dispatch rows.
constexpr uint8_t IGS_DIM_LINEAR = 2;
constexpr uint8_t IGS_DIM_ANGULAR = 3;
constexpr uint8_t IGS_DIM_RADIUS = 4;
constexpr uint8_t IGS_DIM_GENERAL = 5;
constexpr uint8_t IGS_DIM_NOTE = 6;
// Every Dimension is made with this flag and zero numeric fields.
constexpr uint8_t IGS_DIM_FLAG = 1;

// A Dimension record in the model file: its fixed part (length excluded)
// and six bytes per member, within one record's 16-bit length.
constexpr long IGS_DIM_FIXED_BYTES = 123 + 24 + 2;
constexpr long IGS_DIM_MEMBER_BYTES = 6;
constexpr int32_t IGS_DIM_MAX_MEMBERS =
    static_cast<int32_t>((WKF_MAX_RECORD - IGS_DIM_FIXED_BYTES) / IGS_DIM_MEMBER_BYTES);

// A witness-line segment at most this long is left out.
constexpr double IGS_WITNESS_MIN_LENGTH = 1e-4;

// Fonts whose characters stand for drafting symbols.
constexpr int32_t IGS_FONT_SYMBOLS_1 = 1001;
constexpr int32_t IGS_FONT_SYMBOLS_2 = 1002;

// The member list of one annotation, growable. It refuses members beyond
// what one Dimension record of the model file can hold; a creation that
// fails, a point that is not finite or a refused member marks the whole
// annotation failed, and each converter then answers 0.
struct IgsMembers {
    std::vector<ElementRef> refs;
    bool failed = false;
    bool too_many = false;
    bool not_finite = false;
    ElementHeader line_header;   // template of Segments and Arcs
    ElementHeader text_header;   // template of Texts
};

// Adds one member; false (and the list failed) when it would not fit.
bool igs_members_add(IgsMembers* m, int16_t type, int32_t row);

// The driver's annotation step: runs the converter, then makes one
// Dimension of the kind with its members, confirmed and given the
// attributes of pass 1, or discards every pending element made for it.
// 1 made; 0 nothing made; IGS_NOT_CONVERTED when the annotation had more
// members than a Dimension record holds or a point was not finite (a trace
// line names it, the driver counts it).
int igs_annotation_dimension(IgsPrepared* prep, uint8_t kind, IgsAnnotationFn fn);

// Parts, each answering the members it added (0 for nothing or failure).
// matrix is the annotation's (null: none).
// The Texts of a 212 or 213 note; the note's parameters are released
// afterwards (also when nothing was made), so no later pass converts it.
int note_to_texts(IgesEntity* note, IgsMembers* m, const double* matrix);
// Barbs, the head to the first point, and the path of a 214 leader.
int leader_segments(const IgesEntity* leader, IgsMembers* m, const double* matrix);
// One Segment per pair of consecutive points of a 106 form 40.
int witness_segments(const IgesEntity* witness, IgsMembers* m, const double* matrix);
// The barbs of a 202's leader (its path is not drawn): true when the
// leader exists, with its head and first point at its height ZT, in its
// definition plane.
bool angular_leader(const IgesEntity* leader, IgsMembers* m, const double* matrix, Point3d* head,
                    Point3d* first);

// The font maps of the two symbol fonts, in place; other fonts unchanged.
void igs_map_font(char* text, int32_t font);

// Converters of the dispatch rows (IgsAnnotationFn): the prepared entity,
// whose matrix is the annotation's, and the member list.
int note_dimension(IgsPrepared* prep, IgsMembers* m);
int leader_dimension(IgsPrepared* prep, IgsMembers* m);
int centre_line(IgsPrepared* prep, IgsMembers* m);
int angular_dimension(IgsPrepared* prep, IgsMembers* m);
int diameter_dimension(IgsPrepared* prep, IgsMembers* m);
int label_dimension(IgsPrepared* prep, IgsMembers* m);
int linear_dimension(IgsPrepared* prep, IgsMembers* m);
int ordinate_dimension(IgsPrepared* prep, IgsMembers* m);
int point_dimension(IgsPrepared* prep, IgsMembers* m);
int radius_dimension(IgsPrepared* prep, IgsMembers* m);
int symbol_dimension(IgsPrepared* prep, IgsMembers* m);
