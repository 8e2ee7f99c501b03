/*
 * Stores a matrix as separately allocated rows and works on it by elimination: the determinant and
 * the inverse use copies, a linear system is reduced in place. Operations that depend on sizes
 * check them before they write. A failed allocation leaves an empty 0 x 0 matrix, so later calls
 * find no elements instead of following a null pointer. To solve a system, fill an n x (n + 3)
 * matrix, call eliminate and, if it returns 1, back_substitute on the same object. The product
 * method keeps its result in one file-wide matrix, which all its callers share.
 */
#include "zarolib/densematrix.h"

#include <cmath>
#include <new>

#include "platform/plugin/heapkit.h"
#include "zarolib/numeric.h"
#include "zarolib/numformat.h"
#include "zarolib/valloc.h"
#include "zarolib/wstring.h"

static const char* const MATRIX_SOURCE = "matrix";
// Columns of the right-hand sides of an augmented system (x, y, z).
constexpr int32_t RHS_COLUMNS = 3;
// Settings of the printed elements: five decimals, '.' as separator.
constexpr int16_t PRINT_DECIMALS = 5;

// Created by the first product call and resized by later ones. Callers get this very object, so
// they must neither delete it nor keep it across another product call.
static DenseMatrix* shared_product = nullptr;

// A macro rather than a function, so that __LINE__ gives the line of the check that failed.
#define MATRIX_ASSERT() zaro_assert_failed_in_line(MATRIX_SOURCE, __LINE__)

short DenseMatrix::allocate(int32_t rows, int32_t columns)
{
    // The fields are overwritten without freeing, so a matrix that already owns rows must go
    // through release first. Setting them before the first return also gives a constructor valid
    // empty fields when it fails.
    row = nullptr;
    nrows = 0;
    ncols = 0;
    if (rows <= 0 || columns <= 0) return 0;
    double** r = zp_heap_may_allocate() ? new (std::nothrow) double*[rows] : nullptr;
    if (!r) return 0;
    for (int32_t i = 0; i < rows; ++i) {
        // The trailing parentheses zero the row, so a new or resized matrix starts as all zeros.
        r[i] = zp_heap_may_allocate() ? new (std::nothrow) double[columns]() : nullptr;
        if (!r[i]) {
            // Only rows 0 to i - 1 exist at this point. They are freed here because the fields are
            // still empty and release would not find them.
            for (int32_t k = 0; k < i; ++k) delete[] r[k];
            delete[] r;
            return 0;
        }
    }
    row = r;
    nrows = rows;
    ncols = columns;
    return 1;
}

void DenseMatrix::release()
{
    if (row) {
        for (int32_t i = 0; i < nrows; ++i) delete[] row[i];
        delete[] row;
    }
    // Clearing the fields makes a second release harmless, for example when the destructor follows
    // a failed resize.
    row = nullptr;
    nrows = 0;
    ncols = 0;
}

DenseMatrix::DenseMatrix(int32_t rows, int32_t columns)
{
    if (!allocate(rows, columns)) MATRIX_ASSERT();
}

DenseMatrix::DenseMatrix(const DenseMatrix& other)
{
    // After a failed allocation this matrix is 0 x 0, and copy would only report a second size
    // error.
    if (!allocate(other.nrows, other.ncols)) {
        MATRIX_ASSERT();
        return;
    }
    copy(other);
}

DenseMatrix::~DenseMatrix() { release(); }

double DenseMatrix::get(int32_t r, int32_t c) const
{
    if (!inside(r, c)) {
        MATRIX_ASSERT();
        return 0.0;
    }
    return row[r][c];
}

double DenseMatrix::set(int32_t r, int32_t c, double value)
{
    if (!inside(r, c)) {
        MATRIX_ASSERT();
        return 0.0;
    }
    double old = row[r][c];
    row[r][c] = value;
    return old;
}

void DenseMatrix::resize(int32_t rows, int32_t columns)
{
    // The old elements are lost even when the size stays the same, and a failed resize leaves the
    // matrix empty.
    release();
    if (!allocate(rows, columns)) MATRIX_ASSERT();
}

void DenseMatrix::set_identity()
{
    if (nrows != ncols) {
        MATRIX_ASSERT();
        return;
    }
    for (int32_t i = 0; i < nrows; ++i)
        for (int32_t j = 0; j < ncols; ++j) row[i][j] = (i == j) ? 1.0 : 0.0;
}

void DenseMatrix::copy(const DenseMatrix& other)
{
    if (nrows != other.nrows || ncols != other.ncols) {
        MATRIX_ASSERT();
        return;
    }
    for (int32_t i = 0; i < nrows; ++i)
        for (int32_t j = 0; j < ncols; ++j) row[i][j] = other.row[i][j];
}

void DenseMatrix::transpose(const DenseMatrix& other)
{
    // A matrix cannot be transposed onto itself: writing [j][i] would destroy an element that is
    // still to be read.
    if (nrows != other.ncols || ncols != other.nrows || this == &other) {
        MATRIX_ASSERT();
        return;
    }
    for (int32_t i = 0; i < other.nrows; ++i)
        for (int32_t j = 0; j < other.ncols; ++j) row[j][i] = other.row[i][j];
}

void DenseMatrix::minor(int32_t r, int32_t c, DenseMatrix& out) const
{
    // The size check also rules out writing into the matrix itself, since no matrix is one row
    // smaller than itself.
    if (out.nrows != nrows - 1 || out.ncols != ncols - 1 || !inside(r, c)) {
        MATRIX_ASSERT();
        return;
    }
    for (int32_t i = 0, oi = 0; i < nrows; ++i) {
        if (i == r) continue;
        for (int32_t j = 0, oj = 0; j < ncols; ++j) {
            if (j == c) continue;
            out.row[oi][oj++] = row[i][j];
        }
        // The output row advances only past kept rows; the skipped row leaves through the continue
        // above.
        ++oi;
    }
}

short DenseMatrix::multiply(const DenseMatrix& B, DenseMatrix& C) const
{
    if (ncols != B.nrows || C.nrows != nrows || C.ncols != B.ncols || nrows == 0) return 0;
    if (&C == this || &C == &B) return 0;  // the product would read what it writes
    for (int32_t i = 0; i < nrows; ++i)
        for (int32_t j = 0; j < B.ncols; ++j) {
            double s = 0.0;
            for (int32_t k = 0; k < ncols; ++k) s += row[i][k] * B.row[k][j];
            C.row[i][j] = s;
        }
    return 1;
}

DenseMatrix* DenseMatrix::product(const DenseMatrix& B) const
{
    if (ncols != B.nrows || nrows == 0 || B.ncols == 0) {
        MATRIX_ASSERT();
        return nullptr;
    }
    if (!shared_product) {
        // The constructor can fail to get storage although the object exists. The matrix is then 0
        // x 0, and multiply refuses it below.
        shared_product = new (std::nothrow) DenseMatrix(nrows, B.ncols);
        if (!shared_product) return nullptr;
    } else if (shared_product == this || shared_product == &B) {
        // Multiplying the shared result itself: work on a copy of it.
        DenseMatrix a(*this), b(B);
        // Resizing the shared matrix would wipe an operand. The copies are different objects, so
        // the nested call takes the resize branch and does not recurse again.
        return a.product(b);
    } else {
        shared_product->resize(nrows, B.ncols);
    }
    if (!multiply(B, *shared_product)) return nullptr;
    return shared_product;
}

// Determinant by Gaussian elimination on a copy; a zero pivot is replaced by
// exchanging its column with the first later column holding a non-zero
// element of the row, one of the pair negated so that the sign is kept.
double DenseMatrix::determinant() const
{
    if (nrows != ncols || nrows == 0) {
        MATRIX_ASSERT();
        return 0.0;
    }
    const int32_t n = nrows;
    if (n == 1) return row[0][0];
    DenseMatrix a(*this);
    // The copy is empty when its storage was refused.
    if (a.nrows != n) return 0.0;
    double product = 1.0;
    for (int32_t i = 0; i < n - 1; ++i) {
        if (toll_testp(a.row[i][i]) == 0.0) {
            int32_t found = -1;
            for (int32_t j = i + 1; j < n; ++j)
                if (toll_testp(a.row[i][j]) != 0.0) {
                    found = j;
                    break;
                }
            // The rest of this row is zero, so the determinant is zero.
            if (found < 0) return 0.0;
            // Rows above i no longer affect the result, so the exchange starts at row i. For rows
            // (0, 2) and (3, 4) it gives (-2, 0) and (-4, 3); the pivots -2 and 3 multiply to -6,
            // which equals 0 * 4 - 2 * 3.
            for (int32_t k = i; k < n; ++k) {
                double old = a.row[k][i];
                a.row[k][i] = -a.row[k][found];
                a.row[k][found] = old;
            }
        }
        double q = a.row[i][i];
        // Dividing the row by its pivot divides the determinant by q, which the product takes back
        // in below.
        for (int32_t j = i; j < n; ++j) a.row[i][j] /= q;
        for (int32_t j = i + 1; j < n; ++j) {
            // Read before the inner loop, whose first step sets this element to zero.
            double f = a.row[j][i];
            for (int32_t k = i; k < n; ++k) a.row[j][k] -= f * a.row[i][k];
        }
        product *= q;
    }
    return product * a.row[n - 1][n - 1];
}

// Inverse by the adjugate: element (r, s) is (-1)^(r+s) times the
// determinant of the transpose's minor without row r and column s, over the
// determinant.
short DenseMatrix::invert()
{
    if (nrows != ncols || nrows == 0) {
        MATRIX_ASSERT();
        return 0;
    }
    double det = determinant();
    if (toll_testp(det) == 0.0) return 0;
    const int32_t n = nrows;
    if (n == 1) {
        row[0][0] = 1.0 / row[0][0];
        return 1;
    }
    DenseMatrix t(n, n), m(n - 1, n - 1), result(n, n);
    if (t.nrows != n || m.nrows != n - 1 || result.nrows != n) return 0;
    t.transpose(*this);
    for (int32_t r = 0; r < n; ++r)
        for (int32_t s = 0; s < n; ++s) {
            // Taking the minor from the transpose gives the adjugate directly. For rows (4, 7) and
            // (2, 6) the determinant is 10, and element (0, 1) becomes -7 / 10.
            t.minor(r, s, m);
            double sign = ((r + s) % 2) ? -1.0 : 1.0;
            result.row[r][s] = sign * m.determinant() / det;
        }
    // The matrix is overwritten only here, because every minor needs the original elements.
    copy(result);
    return 1;
}

// Gaussian elimination without pivot search: a row is exchanged only when
// its pivot is zero within the linear tolerance. Pivot rows but the last are
// divided by their pivot; the back substitution divides the last one.
short DenseMatrix::eliminate()
{
    const int32_t n = nrows;
    if (ncols != n + RHS_COLUMNS || n == 0) {
        MATRIX_ASSERT();
        return 0;
    }
    for (int32_t j = 0; j < n - 1; ++j) {
        if (toll_testp(row[j][j]) == 0.0) {
            int32_t found = -1;
            for (int32_t i = j + 1; i < n; ++i)
                if (toll_testp(row[i][j]) != 0.0) {
                    found = i;
                    break;
                }
            if (found < 0) return 0;
            // The exchange runs through the right-hand sides too, so each equation stays whole.
            // Columns before j are already zero in both rows.
            for (int32_t k = j; k < ncols; ++k) {
                double t = row[j][k];
                row[j][k] = row[found][k];
                row[found][k] = t;
            }
        }
        double p = row[j][j];
        // Set to exactly 1, so that subtracting c times this row leaves an exact zero in column j
        // below it.
        row[j][j] = 1.0;
        if (p != 1.0)
            for (int32_t k = j + 1; k < ncols; ++k) row[j][k] /= p;
        for (int32_t i = j + 1; i < n; ++i) {
            double c = row[i][j];
            for (int32_t k = j; k < ncols; ++k) row[i][k] -= row[j][k] * c;
        }
    }
    // The last pivot too: a zero one would give inf or NaN in the solution.
    if (toll_testp(row[n - 1][n - 1]) == 0.0) return 0;
    return 1;
}

short DenseMatrix::back_substitute(DenseMatrix& X) const
{
    const int32_t n = nrows;
    if (X.ncols != RHS_COLUMNS || X.nrows != n || ncols != n + RHS_COLUMNS || n == 0) {
        MATRIX_ASSERT();
        return 0;
    }
    // The matrix must have been through eliminate. Only the last row still has a pivot other than
    // 1, so only it is divided.
    for (int32_t c = 0; c < RHS_COLUMNS; ++c) X.row[n - 1][c] = row[n - 1][n + c] / row[n - 1][n - 1];
    for (int32_t i = n - 2; i >= 0; --i)
        for (int32_t c = 0; c < RHS_COLUMNS; ++c) {
            // Unknowns below row i are already solved. With rows (1, 2 | 5) and (0, 4 | 8) the
            // last unknown is 2 and the first is 5 - 2 * 2 = 1.
            double s = row[i][n + c];
            for (int32_t j = i + 1; j < n; ++j) s -= row[i][j] * X.row[j][c];
            X.row[i][c] = s;
        }
    return 1;
}

void DenseMatrix::print(const char* title) const
{
    debug_printf("\nMatrix Output : %s\n", title ? title : "");
    char16_t wide[FORMAT_TEXT_SIZE];
    char narrow[FORMAT_TEXT_SIZE];
    for (int32_t i = 0; i < nrows; ++i) {
        for (int32_t j = 0; j < ncols; ++j) {
            FORMAT_STRUCTURE f;
            f.value = row[i][j];
            f.output = wide;
            f.decimals = PRINT_DECIMALS;
            f.min_digits = PRINT_DECIMALS;
            f.shown = PRINT_DECIMALS;
            f.separator = u'.';
            f.keep_separator = 1;
            f.sign = u' ';
            format(&f);
            // Text that cannot be converted prints as an empty element, so the row goes on.
            if (!unicode_to_ascii(narrow, wide, sizeof narrow)) narrow[0] = 0;
            debug_printf("%s ", narrow);
        }
        debug_printf("\n");
    }
    debug_printf("\n");
}
