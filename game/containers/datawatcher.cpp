/*
 * Moves values that carry change marks between two sides. Collect serialises the changed ones into
 * one shared buffer with an index, offset and length for each; WriteChangedFor and
 * WriteChangedBatch copy from that buffer instead of serialising again. ReadCheck files what a
 * session sent, and WriteChangedFor compares against those records. Within a tick Collect has to
 * precede WriteChangedFor, and EndTick comes last, since it clears the marks and records they
 * depend on.
 */
#include "containers/datawatcher.h"

#include <cstring>
#include <stdexcept>

using Kelvane::ByteStream;
using Kelvane::IndexAndByteArea;

namespace {

// The framed block (varint length, then the bytes) read in place.
void BorrowBlock(ByteStream& stream, ByteStream& block)
{
    const uint32_t size = stream.ReadVarUInt();
    // The check precedes the borrow so that the block cannot reach past the stream's bytes. The
    // skip below passes the whole frame, however much of the block its reader uses.
    stream.EnsureReadable(size);
    block.Borrow(stream.ReadPointer(), size);
    stream.Skip(size);
}

// A count read from a block, checked against the bytes left (each element takes at least
// least bytes) before anything is sized by it.
uint32_t ReadBoundedCount(ByteStream& block, unsigned least)
{
    const uint32_t n = block.ReadVarUInt();
    // The product is taken in 64 bits: 2147483648 elements of 2 bytes would wrap to 0 in 32 bits
    // and pass.
    block.EnsureReadable(uint64_t(n) * least);
    return n;
}

[[noreturn]] void BadSubscript() { throw std::out_of_range("invalid vector<T> subscript"); }

} // namespace

int32_t DataWatcher::Add(Object object, int32_t syncMode, uint8_t keepFlag)
{
    if (!object) throw std::invalid_argument("DataWatcher::Add: no value");
    object->syncMode = syncMode;
    object->keepFlag = keepFlag;
    m_objects.push_back(std::move(object));
    return Count();
}

DataWatcher::Object DataWatcher::Get(int32_t n) const
{
    if (n < 1 || n > Count()) return nullptr;
    return m_objects[static_cast<size_t>(n - 1)];
}

void DataWatcher::WriteAll(ByteStream& stream) const
{
    // With no index written, ReadAll on the other side needs the same kinds of values in the same
    // order.
    for (const Object& o : m_objects) o->WriteFull(stream);
}

void DataWatcher::ReadAll(ByteStream& stream)
{
    for (const Object& o : m_objects) o->ReadFull(stream);
}

void DataWatcher::Collect(bool force)
{
    m_collectBuffer.Clear();
    m_collected.clear();
    for (size_t i = 0; i < m_objects.size(); ++i) {
        Kelvane::SyncableObject& o = *m_objects[i];
        if ((!force && o.syncMode == 0) || !o.IsChanged()) continue;
        // Offsets are positions in the shared buffer: a first value writing 3 bytes gets offset 0,
        // length 3, and a next one writing 5 gets offset 3, length 5.
        const unsigned offset = m_collectBuffer.Count();
        o.WriteChanges(m_collectBuffer);
        m_collected.push_back({static_cast<int32_t>(i), static_cast<int32_t>(offset),
                               static_cast<int32_t>(m_collectBuffer.Count() - offset)});
    }
}

bool DataWatcher::WriteChangedFor(int32_t session, ByteStream& stream) const
{
    if (m_collected.empty()) return false;
    const auto it = m_records.find(session);
    const CheckRecord* record = it == m_records.end() ? nullptr : &it->second;
    const uint8_t* collected = m_collectBuffer.Data();

    // Whether the session's own latest report of the value holds exactly these bytes.
    const auto reported = [&](const IndexAndByteArea& a) {
        if (!record) return false;
        // The search starts at the newest report and the first hit decides. If a session sent 5
        // and then 7 while the value is 5, the older match does not count and the value is sent.
        for (auto r = record->areas.rbegin(); r != record->areas.rend(); ++r) {
            if (r->index != a.index) continue;
            return r->length == a.length &&
                   std::memcmp(record->bytes.Data() + r->offset, collected + a.offset, size_t(a.length)) == 0;
        }
        return false;
    };

    // The count leads the batch, so a first pass with the same test finds it before anything is
    // written.
    uint32_t count = 0;
    for (const IndexAndByteArea& a : m_collected)
        if (!reported(a)) ++count;
    if (count == 0) return false;
    stream.WriteVarUInt(count);
    for (const IndexAndByteArea& a : m_collected) {
        if (reported(a)) continue;
        // No length is written, so each value's ReadChanges has to stop exactly where its
        // WriteChanges ended.
        stream.WriteVarUInt(static_cast<uint32_t>(a.index));
        stream.AddBatch(collected + a.offset, static_cast<unsigned>(a.length));
    }
    return true;
}

// A value with the keep flag stays marked, so a later Collect can pick it up again.
void DataWatcher::EndTick()
{
    // Clearing an unchanged value changes nothing: only marked ones are cleared.
    for (const Object& o : m_objects)
        if (!o->keepFlag && o->IsChanged()) o->ClearChanged();
    ++m_tick;
    if (m_tick % RECORD_RESET_TICKS == 0) {
        m_records.clear();
        return;
    }
    for (auto& entry : m_records) {
        entry.second.areas.clear();
        entry.second.bytes.Clear();
    }
}

void DataWatcher::ReadChanges(ByteStream& stream)
{
    ByteStream block;
    BorrowBlock(stream, block);
    if (block.ReadableCount() == 0) return;
    const uint32_t n = ReadBoundedCount(block, 2);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t index = block.ReadVarUInt();
        if (index >= m_objects.size()) BadSubscript();
        m_objects[index]->ReadChanges(block);
    }
}

const ByteStream& DataWatcher::WriteChangedBatch()
{
    m_batch.Clear();
    Collect(false);
    if (m_collected.empty()) return m_batch;
    m_batch.WriteVarUInt(static_cast<uint32_t>(m_collected.size()));
    for (const IndexAndByteArea& a : m_collected) {
        m_batch.WriteVarUInt(static_cast<uint32_t>(a.index));
        m_batch.WriteVarUInt(static_cast<uint32_t>(a.length));
        m_batch.AddBatch(m_collectBuffer.Data() + a.offset, static_cast<unsigned>(a.length));
        // The mark is cleared whatever the keep flag says, once the bytes are copied, so the next
        // batch does not repeat them.
        m_objects[static_cast<size_t>(a.index)]->ClearChanged();
    }
    return m_batch;
}

bool DataWatcher::ReadCheck(ByteStream& stream, int32_t session)
{
    ByteStream block;
    BorrowBlock(stream, block);
    if (block.ReadableCount() == 0) return true;
    const uint32_t n = ReadBoundedCount(block, 2);
    if (n == 0) return true;

    // Everything is parsed and checked before anything is filed or set.
    struct Element {
        uint32_t index;
        unsigned offset; // in block
        uint32_t length;
    };
    std::vector<Element> elements;
    elements.reserve(n);
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t index = block.ReadVarUInt();
        const uint32_t length = block.ReadVarUInt();
        block.EnsureReadable(length);
        if (index >= m_objects.size()) return false;
        const Kelvane::SyncableObject& o = *m_objects[index];
        if (o.syncMode == 0) return false;
        elements.push_back({index, block.GetReadPosition(), length});
        block.Skip(length);
        total += length;
    }
    if (block.ReadableCount() != 0) return false;

    auto found = m_records.find(session);
    const uint64_t already = found == m_records.end() ? 0 : found->second.bytes.Count();
    const uint64_t areas = found == m_records.end() ? 0 : found->second.areas.size();
    // With 65000 bytes already filed, a check of 600 comes to 65600, over the 65536 allowed, and
    // is refused. Looking up with find keeps a refused check from creating a record.
    if (already + total > MAX_CHECK_BYTES || areas + n > MAX_CHECK_AREAS) return false;

    // The plain values a peer may set must each take exactly their bytes; a bad one puts back
    // every value set before it.
    const uint8_t* base = static_cast<const ByteStream&>(block).Data();
    std::vector<std::pair<uint32_t, ByteStream>> saved;
    const auto restore = [&] {
        // Reverse order matters when an index appears twice: going from 5 to 6 to 7 saves 5 and 6,
        // and restoring 6 first and 5 last ends at 5.
        for (auto r = saved.rbegin(); r != saved.rend(); ++r) m_objects[r->first]->ReadFull(r->second);
    };
    for (const Element& e : elements) {
        Kelvane::SyncableObject& o = *m_objects[e.index];
        if (o.syncMode != 1 || !o.AcceptsPeerValue()) continue;
        saved.emplace_back(e.index, ByteStream());
        o.WriteFull(saved.back().second);
        ByteStream value;
        value.Borrow(base + e.offset, e.length);
        bool whole = false;
        try {
            o.ReadChanges(value);
            // Leftover bytes fail the value just as an exception does, so a declared length that
            // is too long is refused like one too short.
            whole = value.ReadableCount() == 0;
        } catch (const std::exception&) {
            whole = false;
        }
        if (!whole) {
            restore();
            return false;
        }
    }

    CheckRecord& record = m_records[session];
    for (const Element& e : elements) {
        // Offsets change here from positions in the block to positions in the record, whose bytes
        // grow over the checks of a tick.
        const unsigned offset = record.bytes.Count();
        record.bytes.AddBatch(base + e.offset, e.length);
        record.areas.push_back({static_cast<int32_t>(e.index), static_cast<int32_t>(offset), static_cast<int32_t>(e.length)});
    }
    return true;
}

const DataWatcher::CheckRecord* DataWatcher::RecordOf(int32_t session) const
{
    const auto it = m_records.find(session);
    return it == m_records.end() ? nullptr : &it->second;
}
