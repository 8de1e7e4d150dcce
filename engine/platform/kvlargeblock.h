#pragma once
// Large, long-lived buffers (chunk cells, glyph cache pages) taken from the system in whole pages.
// Where the system offers huge pages a block that is written all over is backed by them: its
// first use then costs a handful of page faults instead of one per 4 KB page, which dominates
// first-use cost on some virtual machines. A block written only in part (a glyph page holds a
// few rows of glyphs for most of a run) takes small pages instead: a huge page would hold 2 MB
// in memory for each row of it written.
#include <cstddef>

namespace Kelvane {
namespace Platform {

// How a large block is backed: huge pages where the system offers them (for a block written all
// over), or pages of the ordinary size, each taken in when first written.
enum class BlockPages { Huge, Small };

// A zero-filled block of at least size bytes; nullptr when the system has no room for it.
void* AllocateLargeBlock(size_t size, BlockPages pages = BlockPages::Huge);
// Gives back a block from AllocateLargeBlock with the size it was asked for; null does nothing.
void FreeLargeBlock(void* block, size_t size);
// Zeroes a block from AllocateLargeBlock (with the size it was asked for) by giving its pages back
// to the system: they read zero again and take memory only once written again.
void ZeroLargeBlock(void* block, size_t size);
// Asks for huge pages under the whole huge pages inside an allocation of size bytes that is not
// touched yet (a freshly reserved list, say). A hint only: nothing changes for small allocations
// or where the system offers no huge pages.
void AdviseHugePages(void* start, size_t size);
// Backs the pages of [start, start + size) with memory of their own at once, in one call, as a
// write to each would (pages already backed keep their contents). A block that is about to be
// written all over then takes no fault per page, and none through the shared zero page that a
// first read maps, which costs a second fault and a TLB flush on every core the process runs
// on. False where the system cannot (the pages then come on first use as usual).
bool BackForWriting(void* start, size_t size);
// Gives back the whole pages inside [start, start + size) of a block from AllocateLargeBlock: they
// read zero again and take memory only once written again. Bytes in pages only partly inside are
// zeroed by hand, as is the whole range where the system refuses.
void ReleasePages(void* start, size_t size);
// How the pages of [start, start + size) (inside a block from AllocateLargeBlock) are to be
// backed from now on. With Huge and collapse set, small pages already backed there are gathered
// into huge pages at once where the system can; otherwise they stay until the system does it.
void AdvisePages(void* start, size_t size, BlockPages pages, bool collapse = false);
// Asks the C heap to keep up to bytes of freed memory at the top of each of its heaps instead of
// giving it back to the system at once. Memory freed by one thread and taken again soon after
// by another, as loading does with whole parsed files, is then not faulted in page by page
// again. Blocks up to HEAP_BLOCK_LIMIT come from the heaps too, and are reused there when freed;
// larger ones are still mapped on their own and given back whole. Process-wide; does nothing
// where the C library offers no such setting.
constexpr size_t HEAP_BLOCK_LIMIT = size_t{4} << 20;
void KeepHeapSlack(size_t bytes);
// Lets the freed memory at the top of each C heap grow to bytes before it goes back to the system
// (the C library gives it back past 128 KiB unless told otherwise). Work that frees and takes
// again the same few megabytes every frame, as the renderer's buffers of a frame, then finds
// them in memory rather than faulting them in page by page. Process-wide; does nothing where the
// C library offers no such setting.
void KeepFreedHeapTop(size_t bytes);
// Gives the C heaps' free memory back to the system, the slack above included, down to what is in
// use (free pages inside the heaps too): for the end of a burst of work whose memory is not needed
// again soon (the game data's load, a world save). Nothing where the C library cannot.
void GiveBackFreeHeap();

} // namespace Platform
} // namespace Kelvane
