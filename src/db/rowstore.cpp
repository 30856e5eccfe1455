/*
 * Packs grid rows into tagged byte sequences and keeps them back to back in large blocks, with one
 * block/offset reference per row number. TRowPacker writes a tag byte and its payload for each
 * value. TRowStore::pack copies those bytes into the current block, adds the end tag and records
 * the reference. Reads walk the tags from the row's start, so readValue and skipValue must agree
 * with the packer on each tag's payload length. A replaced row is packed anew; its old bytes stay
 * in their block until Clear.
 */
#include "rowstore.h"

#include <cstring>

namespace {

// The tags of packed values; a row ends with kEnd.
enum : unsigned char {
    kEnd = 0,
    kNull,
    kInt,
    kFloat,
    kText,
    // DateTime chooses between these two: a whole day takes the shorter day-number form.
    kDate,      // a whole day: the day number
    kDateTime,  // with a time of day: milliseconds
    kFalse,
    kTrue,
    kDec,  // scale byte, then the units
};

// Each new block is 1 MiB unless one row needs more.
constexpr size_t kBlockSize = size_t(1) << 20;

// Maps signed to unsigned so that small magnitudes stay small (0→0, -1→1, 1→2, -2→3), which lets
// the varint hold -64..63 in one byte.
quint64 zigzag(qint64 v) { return (quint64(v) << 1) ^ quint64(v >> 63); }
qint64 unzigzag(quint64 v) { return qint64(v >> 1) ^ -qint64(v & 1); }

// Seven bits per byte, low group first; a byte with its top bit clear ends the number. Example:
// 0xAC 0x02 gives 0x2C | (2 << 7) = 300.
quint64 readVarint(const unsigned char *&p)
{
    quint64 v = 0;
    int shift = 0;
    for (;;) {
        const unsigned char b = *p++;
        v |= quint64(b & 0x7f) << shift;
        if (!(b & 0x80))
            return v;
        shift += 7;
    }
}

// Moves P past one value whose tag has been read.
void skipValue(unsigned char tag, const unsigned char *&p)
{
    switch (tag) {
    case kInt:
    case kDate: readVarint(p); break;
    case kFloat:
    case kDateTime: p += 8; break;
    case kText: p += readVarint(p); break;
    case kDec:
        // Skips the scale byte, then the units.
        ++p;
        readVarint(p);
        break;
    // Null and the two boolean tags carry no payload.
    default: break;
    }
}

Variant readValue(unsigned char tag, const unsigned char *&p)
{
    switch (tag) {
    case kInt: return unzigzag(readVarint(p));
    case kFloat: {
        double d;
        std::memcpy(&d, p, 8);
        p += 8;
        return d;
    }
    case kText: {
        const quint64 n = readVarint(p);
        const char *s = reinterpret_cast<const char *>(p);
        p += n;
        return QString::fromUtf8(s, qsizetype(n));
    }
    // Multiplying the day number by MsPerDay restores the milliseconds that DateTime divided.
    case kDate: return DateTimeValue{unzigzag(readVarint(p)) * DateTimeValue::MsPerDay};
    case kDateTime: {
        qint64 ms;
        std::memcpy(&ms, p, 8);
        p += 8;
        return DateTimeValue{ms};
    }
    case kFalse: return false;
    case kTrue: return true;
    case kDec: {
        const int scale = *p++;
        return Decimal(unzigzag(readVarint(p)), scale);
    }
    default: return Variant::null();
    }
}

}  // namespace

// ---- TRowPacker ------------------------------------------------------------------

void TRowPacker::varint(quint64 AValue)
{
    // Emits the low seven bits with the continuation bit set while more remain. Example: 300 gives
    // 0xAC, then 0x02.
    while (AValue >= 0x80) {
        m_bytes.push_back(char(AValue | 0x80));
        AValue >>= 7;
    }
    m_bytes.push_back(char(AValue));
}

void TRowPacker::Null() { m_bytes.push_back(char(kNull)); }

void TRowPacker::Int(qint64 AValue)
{
    m_bytes.push_back(char(kInt));
    varint(zigzag(AValue));
}

void TRowPacker::Float(double AValue)
{
    m_bytes.push_back(char(kFloat));
    m_bytes.append(reinterpret_cast<const char *>(&AValue), 8);
}

void TRowPacker::Text(const char *AUtf8, size_t ALength)
{
    m_bytes.push_back(char(kText));
    varint(ALength);
    m_bytes.append(AUtf8, ALength);
}

void TRowPacker::Text(const QString &AValue)
{
    const QByteArray u = AValue.toUtf8();
    Text(u.constData(), size_t(u.size()));
}

void TRowPacker::DateTime(qint64 AMs)
{
    // Exact multiples of a day, negative ones included, use kDate; any other instant keeps all
    // eight bytes.
    if (AMs % DateTimeValue::MsPerDay == 0) {
        m_bytes.push_back(char(kDate));
        varint(zigzag(AMs / DateTimeValue::MsPerDay));
    } else {
        m_bytes.push_back(char(kDateTime));
        m_bytes.append(reinterpret_cast<const char *>(&AMs), 8);
    }
}

void TRowPacker::Bool(bool AValue) { m_bytes.push_back(char(AValue ? kTrue : kFalse)); }

void TRowPacker::Dec(qint64 AUnits, int AScale)
{
    m_bytes.push_back(char(kDec));
    // The scale is kept in one byte, and readValue reads it back as 0..255.
    m_bytes.push_back(char(AScale));
    varint(zigzag(AUnits));
}

void TRowPacker::Add(const Variant &AValue)
{
    switch (AValue.type()) {
    case Variant::Type::Int: Int(AValue.intValue()); break;
    case Variant::Type::Float: Float(AValue.floatValue()); break;
    case Variant::Type::String: Text(AValue.stringValue()); break;
    case Variant::Type::Date: DateTime(AValue.dateValue().ms); break;
    case Variant::Type::Bool: Bool(AValue.boolValue()); break;
    case Variant::Type::Decimal: Dec(AValue.decimalValue().units(), AValue.decimalValue().scale()); break;
    // Null and any type not listed are packed as kNull.
    default: Null(); break;
    }
}

// ---- TRowStore -------------------------------------------------------------------

void TRowStore::Clear()
{
    // All references are invalid after this. shrink_to_fit also releases the index's capacity, so
    // HeldBytes falls.
    m_blocks.clear();
    m_blockSizes.clear();
    m_used = 0;
    m_rows.clear();
    m_rows.shrink_to_fit();
}

TRowStore::Ref TRowStore::pack(const std::string &ABytes)
{
    const size_t need = ABytes.size() + 1;  // and the end tag
    // A new block is started when none exists or the row does not fit. The room left in the old
    // block is never used.
    if (m_blocks.empty() || m_used + need > m_blockSizes.back()) {
        // A row never spans blocks: a row larger than a block gets its own.
        const size_t size = std::max(kBlockSize, need);
        m_blocks.push_back(std::make_unique<unsigned char[]>(size));
        m_blockSizes.push_back(size);
        m_used = 0;
    }
    unsigned char *p = m_blocks.back().get() + m_used;
    std::memcpy(p, ABytes.data(), ABytes.size());
    p[ABytes.size()] = kEnd;
    const Ref r{quint32(m_blocks.size() - 1), quint32(m_used)};
    m_used += need;
    return r;
}

void TRowStore::Append(const VariantList &ARow)
{
    m_scratch.Clear();
    for (const Variant &v : ARow)
        m_scratch.Add(v);
    // m_scratch is reused, so its buffer keeps its capacity from row to row.
    m_rows.push_back(pack(m_scratch.Bytes()));
}

void TRowStore::AppendPacked(const TRowPacker &ARow) { m_rows.push_back(pack(ARow.Bytes())); }

void TRowStore::Insert(int AIndex, const VariantList &ARow)
{
    m_scratch.Clear();
    for (const Variant &v : ARow)
        m_scratch.Add(v);
    m_rows.insert(m_rows.begin() + AIndex, pack(m_scratch.Bytes()));
}

void TRowStore::Replace(int AIndex, const VariantList &ARow)
{
    m_scratch.Clear();
    for (const Variant &v : ARow)
        m_scratch.Add(v);
    // The row's earlier bytes stay in their block, unreferenced.
    m_rows[size_t(AIndex)] = pack(m_scratch.Bytes());
}

void TRowStore::SetValue(int ARow, int AColumn, const Variant &AValue)
{
    // Decodes the whole row, pads it with nulls up to the column and packs it again. Example:
    // setting column 4 of a two-column row makes columns 2 and 3 null.
    VariantList row = Row(ARow);
    while (row.size() <= AColumn)
        row.append(Variant::null());
    row[AColumn] = AValue;
    Replace(ARow, row);
}

void TRowStore::Remove(int AIndex) { m_rows.erase(m_rows.begin() + AIndex); }

const unsigned char *TRowStore::rowData(int ARow) const
{
    const Ref r = m_rows[size_t(ARow)];
    return m_blocks[r.block].get() + r.offset;
}

Variant TRowStore::Value(int ARow, int AColumn) const
{
    const unsigned char *p = rowData(ARow);
    // A linear walk: columns before AColumn are skipped one by one, so the cost grows with the
    // column index.
    for (int c = 0;; ++c) {
        const unsigned char tag = *p++;
        if (tag == kEnd)
            return Variant::null();
        if (c == AColumn)
            return readValue(tag, p);
        skipValue(tag, p);
    }
}

VariantList TRowStore::Row(int ARow) const
{
    VariantList r;
    const unsigned char *p = rowData(ARow);
    for (unsigned char tag = *p++; tag != kEnd; tag = *p++)
        r.append(readValue(tag, p));
    return r;
}

int TRowStore::ColumnCount(int ARow) const
{
    int n = 0;
    const unsigned char *p = rowData(ARow);
    for (unsigned char tag = *p++; tag != kEnd; tag = *p++, ++n)
        skipValue(tag, p);
    return n;
}

size_t TRowStore::HeldBytes() const
{
    // Uses capacity rather than size, and the full block sizes, so spare room and abandoned row
    // bytes count too.
    size_t n = m_rows.capacity() * sizeof(Ref);
    for (size_t s : m_blockSizes)
        n += s;
    return n;
}
