#pragma once

#include "variant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One row being packed: values appended in column order, in the store's
// compact form (a tag byte, then the value: integers and decimals as
// variable-length numbers, text as UTF-8 with its length).
class TRowPacker {
public:
    void Clear() { m_bytes.clear(); }
    void Null();
    void Int(qint64 AValue);
    void Float(double AValue);
    void Text(const char *AUtf8, size_t ALength);
    void Text(const QString &AValue);
    void DateTime(qint64 AMs);
    void Bool(bool AValue);
    void Dec(qint64 AUnits, int AScale);
    void Add(const Variant &AValue);
    const std::string &Bytes() const { return m_bytes; }

private:
    void varint(quint64 AValue);
    std::string m_bytes;
};

// Rows fetched for a grid, each kept once and packed: a million rows of a
// few short columns take little more than their data. A row is found by its
// number at once; a cell is decoded when asked for (painting asks only for
// what shows). Rows are replaced by packing them anew; the bytes they left
// are reused only after Clear.
class TRowStore {
public:
    TRowStore() = default;
    TRowStore(const TRowStore &) = delete;
    TRowStore &operator=(const TRowStore &) = delete;

    int Count() const { return int(m_rows.size()); }
    bool Empty() const { return m_rows.empty(); }
    void Clear();

    void Append(const VariantList &ARow);
    void AppendPacked(const TRowPacker &ARow);
    void Insert(int AIndex, const VariantList &ARow);
    void Replace(int AIndex, const VariantList &ARow);
    void SetValue(int ARow, int AColumn, const Variant &AValue);
    void Remove(int AIndex);

    // The value of a cell; null past the row's last column.
    Variant Value(int ARow, int AColumn) const;
    VariantList Row(int ARow) const;
    int ColumnCount(int ARow) const;

    // Memory held for the rows: packed bytes, the row index and the spare
    // room of the last block.
    size_t HeldBytes() const;

private:
    struct Ref {
        quint32 block;
        quint32 offset;
    };
    Ref pack(const std::string &ABytes);
    const unsigned char *rowData(int ARow) const;

    std::vector<std::unique_ptr<unsigned char[]>> m_blocks;
    std::vector<size_t> m_blockSizes;
    size_t m_used = 0;  // in the last block
    std::vector<Ref> m_rows;
    TRowPacker m_scratch;
};
