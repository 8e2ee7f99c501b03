// The in-memory records of symbol files: elements with their polyline and
// spline parts, and the user attributes of symbols.
#include <cstring>
#include <new>

#include "import/dwgdxf/symbol.h"
#include "zarolib/valloc.h"

namespace {

// The allocation of an attribute's data block and both places that free it pass this one tag, so
// they stay matched.
constexpr const char* kTag = "symbol";

// A fresh list (growth step 10) of the set elements of source, in order.
// It starts with room for all of them, so that a long list is not grown ten
// at a time; an element whose growth fails is dropped and the copy goes on.
template <class T>
List<T>* copy_set_elements(const List<T>* source)
{
    // Positions count from 1 and next_free is the one after the last. A null or empty source
    // therefore gives n = 1: the loop does not run and n - 1 cannot wrap below zero.
    const uint32_t n = source && source->next_free() > 0 ? source->next_free() : 1;
    // With 25 positions n is 26 and room is 25; with 3 positions room stays at the step, 10.
    const uint32_t room = n - 1 > SYMBOL_LIST_STEP ? n - 1 : SYMBOL_LIST_STEP;
    List<T>* list = new (std::nothrow) List<T>(room);
    if (!list) return nullptr;
    list->step = SYMBOL_LIST_STEP;
    // A null source gives an empty list, so a null result is left to mean that the allocation
    // failed.
    if (!source) return list;
    for (uint32_t p = 1; p < n; ++p) {
        T value;
        // Unset positions are passed over, so the copy has no gaps and an element may get a lower
        // position than it had in source.
        if (source->get(p, value)) list->append(value);
    }
    return list;
}

// Deleting null does nothing and the pointer ends up null, so a release may be repeated and an
// assignment may start with one.
template <class T>
void release_list(List<T>*& list)
{
    delete list;
    list = nullptr;
}

}  // namespace

// --- SymbolPolyline ---------------------------------------------------------

SymbolPolyline::SymbolPolyline(const SymbolPolyline& other) : closed(0), points(nullptr)
{
    *this = other;
}

SymbolPolyline& SymbolPolyline::operator=(const SymbolPolyline& other)
{
    // Without this test a self-assignment would delete the points it is about to copy.
    if (this == &other) return *this;
    closed = other.closed;
    release_list(points);
    if (other.points) points = copy_set_elements(other.points);
    return *this;
}

SymbolPolyline::~SymbolPolyline() { release(); }

void SymbolPolyline::release() { release_list(points); }

// Returns 1 when the points were taken over, 0 when nothing was changed.
int16_t SymbolPolyline::create(const List<V_POINT>* source, int16_t closed_flag)
{
    // Two positions at least: the next free position is 3 or more.
    if (!source || source->next_free() < 3) return 0;
    // Copied before the old list goes, so a failed copy leaves the polyline as it was, and source
    // may even be its own list.
    List<V_POINT>* fresh = copy_set_elements(source);
    if (!fresh) return 0;
    release_list(points);
    points = fresh;
    // Any nonzero flag is stored as 1.
    closed = closed_flag ? 1 : 0;
    return 1;
}

// --- SymbolSplineData -------------------------------------------------------

SymbolSplineData::SymbolSplineData(const SymbolSplineData& other)
    : first(0), second(0), control_points(nullptr), weights(nullptr), knots(nullptr)
{
    *this = other;
}

SymbolSplineData& SymbolSplineData::operator=(const SymbolSplineData& other)
{
    if (this == &other) return *this;
    first = other.first;
    second = other.second;
    release_list(control_points);
    release_list(knots);
    release_list(weights);
    // Without control points the knots and weights of other are not taken either; the two numbers
    // above still are.
    if (!other.control_points) return *this;
    control_points = copy_set_elements(other.control_points);
    // Null knots become an empty list here, while null weights stay null.
    knots = copy_set_elements(other.knots);
    if (other.weights) weights = copy_set_elements(other.weights);
    return *this;
}

SymbolSplineData::~SymbolSplineData() { release(); }

void SymbolSplineData::release()
{
    release_list(control_points);
    release_list(knots);
    release_list(weights);
    first = 0;
    second = 0;
}

// The old contents go first, so the arguments must not be this object's own lists. With null
// points the result is 0 and the spline holds the two numbers but no lists.
int16_t SymbolSplineData::create(const List<V_POINT>* points, const List<double>* knot_list,
                                 const List<double>* weight_list, int16_t first_value,
                                 int16_t second_value)
{
    first = first_value;
    second = second_value;
    release_list(control_points);
    release_list(knots);
    release_list(weights);
    if (!points) return 0;
    control_points = copy_set_elements(points);
    knots = copy_set_elements(knot_list);
    if (weight_list) weights = copy_set_elements(weight_list);
    return 1;
}

// --- SymbolElement ----------------------------------------------------------

SymbolElement::SymbolElement() : kind(0)
{
    std::memset(&geometry, 0, sizeof geometry);
}

SymbolElement::SymbolElement(const SymbolElement& other) : kind(other.kind)
{
    // The plain geometry is copied as bytes, so it must not hold anything that owns memory. The
    // parts that own lists go through their own assignment, and just for the kind that uses them.
    std::memcpy(&geometry, &other.geometry, sizeof geometry);
    if (kind == SYMBOL_KIND_SPLINE) spline = other.spline;
    if (kind == SYMBOL_KIND_POLYLINE) polyline = other.polyline;
}

SymbolElement& SymbolElement::operator=(const SymbolElement& other)
{
    if (this == &other) return *this;
    kind = other.kind;
    std::memcpy(&geometry, &other.geometry, sizeof geometry);
    if (kind == SYMBOL_KIND_SPLINE) spline = other.spline;
    if (kind == SYMBOL_KIND_POLYLINE) polyline = other.polyline;
    return *this;
}

// --- SymbolAttribute --------------------------------------------------------

SymbolAttribute::SymbolAttribute()
    : def_value(0), byte_value(0), long_value(0), data_size(0), data(nullptr)
{
    std::memset(name, 0, sizeof name);
    std::memset(format, 0, sizeof format);
}

// Starting from the default constructor makes data null, which the assignment needs because it
// frees data first.
SymbolAttribute::SymbolAttribute(const SymbolAttribute& other) : SymbolAttribute()
{
    *this = other;
}

SymbolAttribute::~SymbolAttribute()
{
    if (data) v_free(data, kTag);
    data = nullptr;
    data_size = 0;
}

SymbolAttribute& SymbolAttribute::operator=(const SymbolAttribute& other)
{
    if (this == &other) return *this;
    def_value = other.def_value;
    byte_value = other.byte_value;
    long_value = other.long_value;
    std::memcpy(name, other.name, sizeof name);
    std::memcpy(format, other.format, sizeof format);
    // Exactly the source's size; a block that cannot be had leaves no data.
    if (data) v_free(data, kTag);
    data = nullptr;
    data_size = 0;
    if (other.data && other.data_size > 0) {
        data = v_calloc(1, other.data_size, kTag);
        if (data) {
            std::memcpy(data, other.data, other.data_size);
            // Set once the bytes are in place, so a nonzero data_size always comes with a block;
            // write_set compares this size with what the format asks for.
            data_size = other.data_size;
        }
    }
    return *this;
}

// --- SymbolAttributeSet -----------------------------------------------------

SymbolAttributeSet::SymbolAttributeSet(const SymbolAttributeSet& other) : list(nullptr)
{
    *this = other;
}

SymbolAttributeSet& SymbolAttributeSet::operator=(const SymbolAttributeSet& other)
{
    if (this == &other) return *this;
    release_list(list);
    if (other.list) list = copy_set_elements(other.list);
    return *this;
}

SymbolAttributeSet::~SymbolAttributeSet() { release_list(list); }
