// The rows x columns grid of a plate, one value per well, row after row. A
// well is addressed by (row, column) from 0 or by its index
// row * columns + column; its name is the row letter and the column from 1
// ("B12").
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The most wells a plate read from a file may have; larger sizes in a file
// are refused rather than allocated.
constexpr int64_t kMaxPlateWells = 65536;

template <typename T>
class Plate {
public:
    Plate(int32_t rows = 0, int32_t columns = 0) { resize(rows, columns); }
    virtual ~Plate() = default;
    Plate(const Plate& other) = default;
    Plate& operator=(const Plate& other)
    {
        if (this != &other) {
            rows_ = other.rows_;
            columns_ = other.columns_;
            cells_ = other.cells_;
        }
        return *this;
    }

    // New sizes, every cell new (old content lost); no cells when either is 0.
    void resize(int32_t rows, int32_t columns)
    {
        rows_ = rows;
        columns_ = columns;
        cells_.clear();
        if (rows > 0 && columns > 0)
            cells_.assign(static_cast<size_t>(rows) * static_cast<size_t>(columns), T());
    }

    int32_t getRows() const { return rows_; }
    int32_t getColumns() const { return columns_; }
    int32_t cellCount() const { return static_cast<int32_t>(cells_.size()); }

    // No bounds check: callers keep indexes inside the grid.
    T& at(int32_t row, int32_t column) { return cells_[static_cast<size_t>(row * columns_ + column)]; }
    const T& at(int32_t row, int32_t column) const { return cells_[static_cast<size_t>(row * columns_ + column)]; }
    T& at(int32_t index) { return cells_[static_cast<size_t>(index)]; }
    const T& at(int32_t index) const { return cells_[static_cast<size_t>(index)]; }

    bool operator==(const Plate& other) const
    {
        return rows_ == other.rows_ && columns_ == other.columns_ && cells_ == other.cells_;
    }
    bool operator!=(const Plate& other) const { return !(*this == other); }

    // "%c%d": the row letter and the column counted from 1.
    std::string wellName(int32_t index) const { return wellName(index, columns_); }
    static std::string wellName(int32_t index, int32_t columns)
    {
        if (columns <= 0)
            return std::string();
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%c%d", static_cast<char>('A' + index / columns),
                      index % columns + 1);
        return buffer;
    }

    // Reads "%c%i" covering the whole text: a letter below 'a' counts from
    // 'A', any other from 'a'; column = number - 1. Bounded: inside this
    // grid; otherwise the row must be below 26. On failure both outputs are
    // -1 and the result is false.
    bool parseWellName(const char* text, int32_t& row, int32_t& column, bool bounded) const
    {
        return parseWellName(text, row, column, bounded ? rows_ : 26, bounded ? columns_ : -1);
    }
    // The same with explicit bounds; a negative column bound means none.
    static bool parseWellName(const char* text, int32_t& row, int32_t& column, int32_t rowBound,
                              int32_t columnBound)
    {
        row = column = -1;
        if (!text)
            return false;
        char letter = 0;
        int number = 0;
        int consumed = 0;
        if (std::sscanf(text, "%c%i%n", &letter, &number, &consumed) != 2 ||
            static_cast<size_t>(consumed) != std::strlen(text))
            return false;
        const int32_t r = letter < 'a' ? letter - 'A' : letter - 'a';
        const int64_t c = static_cast<int64_t>(number) - 1;
        if (r < 0 || c < 0 || r >= rowBound || (columnBound >= 0 && c >= columnBound))
            return false;
        row = r;
        column = static_cast<int32_t>(c);
        return true;
    }

private:
    int32_t rows_ = 0;
    int32_t columns_ = 0;
    std::vector<T> cells_;
};
