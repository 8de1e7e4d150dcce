#pragma once
// DataWatcher: an ordered list of synchronised values (plain values that scripts add, item slots)
// that a player, an NPC or a scripted container keeps in step between the server and its
// clients. Values are only appended and are addressed by their position (0-based on the wire,
// 1-based for scripts).
//
// Server to client: every tick the owner's sync collects the changed values once (Collect), writes
// for each session those it did not itself report (WriteChangedFor) and ends the tick (EndTick).
// The client reads the batch with ReadChanges, or a full copy with ReadAll.
//
// Client to server: the client writes its changed values as a check batch (WriteChangedBatch:
// index, length, bytes per value); the server files it per session (ReadCheck) so that what a
// session reported is not echoed back to it. A check may set a plain value of sync mode 1 but
// never an item slot: slot bytes are only filed. A check is bounded by the bytes present, and a
// session's filed bytes by a per-tick budget.
//
// Main thread of its side.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "protocol/kvsyncable.h"
#include "utils/kvbytestream.h"

class Inventory;
class Slot;

class DataWatcher {
public:
    using Object = std::shared_ptr<Kelvane::SyncableObject>;

    // What one session reported since the last end of tick.
    struct CheckRecord {
        std::vector<Kelvane::IndexAndByteArea> areas;
        Kelvane::ByteStream bytes;
    };

    // The bytes a session may file in one tick, and the values per check.
    static constexpr uint32_t MAX_CHECK_BYTES = 64 * 1024;
    static constexpr uint32_t MAX_CHECK_AREAS = 4096;
    // Every this many ticks the session records are dropped whole (sessions come and go).
    static constexpr int32_t RECORD_RESET_TICKS = 1024;

    DataWatcher() = default;
    // A copy shares the values (scripts' assignment of one watcher to another).
    DataWatcher(const DataWatcher&) = default;
    DataWatcher& operator=(const DataWatcher&) = default;
    // A move takes the values over without copying the list (an owner's reset).
    DataWatcher(DataWatcher&&) = default;
    DataWatcher& operator=(DataWatcher&&) = default;

    // Stores the mode and the keep flag into the object, appends it and answers the new count.
    int32_t Add(Object object, int32_t syncMode, uint8_t keepFlag);
    // The value of 1-based number n, or empty when n is 0 or above the count.
    Object Get(int32_t n) const;
    // Wraps the slot in a SyncableSlot and adds it.
    int32_t AddSlot(std::shared_ptr<Slot> slot, int32_t syncMode, uint8_t keepFlag);
    // Every slot of the inventory in order (sync mode 0, keep flag 0); answers the number of the
    // first added value, or 0 when the inventory has no slots.
    int32_t AddInventory(const Inventory& inventory);
    int32_t Count() const { return static_cast<int32_t>(m_objects.size()); }
    // Room for n values, so that adding that many grows the list once.
    void Reserve(size_t n) { m_objects.reserve(n); }
    const std::vector<Object>& Objects() const { return m_objects; }
    // Moves the values out, leaving the list empty: an owner's reset takes them over without a
    // reference count's round trip for each.
    std::vector<Object> TakeObjects() { return std::move(m_objects); }

    // ---- full copies ---------------------------------------------------------------------
    // Every value in order, in its full form, with no count or index.
    void WriteAll(Kelvane::ByteStream& stream) const;
    void ReadAll(Kelvane::ByteStream& stream);

    // ---- server to client ----------------------------------------------------------------
    // Empties the collect buffer; then every value that changed (and whose mode is not 0 unless
    // force) writes its changes into it.
    void Collect(bool force);
    // Appends the change batch (varint count, then per value: varint index and its changes) of
    // the collected values that the session did not report with the same bytes since the last
    // end of tick. False (nothing written) when none remain.
    bool WriteChangedFor(int32_t session, Kelvane::ByteStream& stream) const;
    // Clears the change mark of every value without its keep flag, counts the tick and empties
    // the session records (drops them every RECORD_RESET_TICKS ticks).
    void EndTick();
    // Reads a length-framed change batch (varint length, then the batch) and lets each named
    // value read its changes. An index outside the list throws std::out_of_range "invalid
    // vector<T> subscript"; a batch that ends early the stream's overflow error. The framing is
    // checked against the bytes present before anything is read.
    void ReadChanges(Kelvane::ByteStream& stream);

    // ---- client to server ----------------------------------------------------------------
    // Clears the batch stream, collects the values of mode 1 and 2 that changed and, when any
    // did, writes the check batch (varint count, then per value: varint index, varint length,
    // the bytes); the written values are marked synced. Answers the batch.
    const Kelvane::ByteStream& WriteChangedBatch();
    const Kelvane::ByteStream& Batch() const { return m_batch; }
    // Reads a length-framed check batch from a session and files it under the session's number.
    // False, and nothing filed or changed, when an index is outside the list, a value is of
    // mode 0, a plain value does not take exactly its length, or the session's budget would be
    // passed. A batch that ends early throws the stream's overflow error, also with nothing
    // filed.
    bool ReadCheck(Kelvane::ByteStream& stream, int32_t session);
    // What a session filed since the last end of tick, or null.
    const CheckRecord* RecordOf(int32_t session) const;

    int32_t TickCount() const { return m_tick; }
    // The collected values' areas and bytes (for tests and benchmarks).
    const std::vector<Kelvane::IndexAndByteArea>& Collected() const { return m_collected; }
    const Kelvane::ByteStream& CollectBuffer() const { return m_collectBuffer; }

private:
    // FNV-1a over the key's four bytes, low byte first: the records' order never depends on
    // the standard library's hash.
    struct SessionHash {
        size_t operator()(int32_t key) const
        {
            uint32_t h = 2166136261u;
            const uint32_t k = static_cast<uint32_t>(key);
            for (int i = 0; i < 4; ++i) {
                h ^= (k >> (8 * i)) & 0xFFu;
                h *= 16777619u;
            }
            return h;
        }
    };

    std::vector<Object> m_objects;
    Kelvane::ByteStream m_collectBuffer;
    std::vector<Kelvane::IndexAndByteArea> m_collected;
    std::unordered_map<int32_t, CheckRecord, SessionHash> m_records;
    Kelvane::ByteStream m_batch;
    int32_t m_tick = 0;
};
