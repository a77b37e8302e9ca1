#pragma once
// zembrix-cli's heap, shaped for one workbook: a few large buffers, each filled once.
#include <cstdint>

namespace zembrix::cli {

// At start: large buffers stay on the heap, freed memory stays for the next, and
// every thread allocates from that one heap.
void TuneHeap();

// Before a workbook of fileBytes is read: the stretch of heap its buffers are about to
// fill is offered huge pages, one page fault for each 2 MiB instead of each 4 KiB.
// On a virtual machine a fault costs more than the work done in the page it brings.
// The stretch reaches past what the work needs in all (about six times the file):
// the allocator marks the heap's top just past the stretch, and the 2 MiB block
// holding that mark can take small pages only, so it must lie beyond the buffers.
// The last huge page the buffers reach counts in full however little of it they
// use: the peak grows by under 2 MiB. (A large buffer filled whole, as a new .xls
// stream is, is offered its own as well: workbook/huge_pages.h.)
void PrepareHeapFor(std::uintmax_t fileBytes);

}  // namespace zembrix::cli
