// DenseMatrix: a rows x columns matrix of doubles with Gaussian elimination
// of an augmented system with three right-hand sides (x, y, z side by side).
// Internal to the library.
#pragma once
#include <cstdint>

class DenseMatrix {
public:
    DenseMatrix(int32_t rows, int32_t columns);
    DenseMatrix(const DenseMatrix& other);
    DenseMatrix& operator=(const DenseMatrix&) = delete;
    ~DenseMatrix();

    int32_t row_count() const { return nrows; }
    int32_t column_count() const { return ncols; }
    // 0 (reported) outside the matrix.
    double get(int32_t row, int32_t column) const;
    // The element's previous value; 0 (reported) outside the matrix.
    double set(int32_t row, int32_t column, double value);
    void resize(int32_t rows, int32_t columns);
    void set_identity();
    void copy(const DenseMatrix& other);
    void transpose(const DenseMatrix& other);
    void minor(int32_t row, int32_t column, DenseMatrix& out) const;
    // C = this x B; 0 without effect when the sizes do not fit.
    short multiply(const DenseMatrix& B, DenseMatrix& C) const;
    // this x B in the module's shared result, overwritten by the next call.
    DenseMatrix* product(const DenseMatrix& B) const;
    double determinant() const;
    // In place; 0 and unchanged when singular.
    short invert();
    // Forward elimination of n equations with columns n to n + 2 as the
    // right-hand sides; 0 when a pivot (the last one too) is zero within the
    // linear tolerance.
    short eliminate();
    // The solution (n rows, 3 columns) of an eliminated system.
    short back_substitute(DenseMatrix& X) const;
    void print(const char* title) const;

private:
    // Storage for rows x columns zeros; 0 (and no storage) when refused.
    short allocate(int32_t rows, int32_t columns);
    void release();
    bool inside(int32_t row, int32_t column) const
    {
        return row >= 0 && row < nrows && column >= 0 && column < ncols;
    }

    double** row;    // one block of ncols doubles per row
    int32_t nrows;
    int32_t ncols;
};
