/*
 * Replaces the global operator new and delete so that each heap allocation or free made on a
 * thread marked by CountHeapOperations adds one to a shared counter, which takeHeapOperations
 * reads and clears in one step. The mark is per thread, so work on unmarked threads never reaches
 * the count, while every marked thread adds to the same atomic. With ZELMOR_COUNTS_ALLOCATIONS at
 * 0 the library's own operators stay in place, and the marker and the count still compile, but the
 * count stays at zero.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    // Each thread starts unmarked. Marks do not nest: the first CountHeapOperations to be
    // destroyed clears the flag, even if an outer one is still alive.
    thread_local bool countingThisThread = false;
    // A count of operations, not of bytes: one allocation and its free count as two.
    std::atomic<long> heapOperations { 0 };
}

namespace test
{
    CountHeapOperations::CountHeapOperations() { countingThisThread = true; }
    CountHeapOperations::~CountHeapOperations() { countingThisThread = false; }

    // exchange reads and zeroes in a single atomic step, so an operation counted between a
    // separate read and reset cannot be lost.
    long takeHeapOperations() { return heapOperations.exchange (0); }
}

#if ZELMOR_COUNTS_ALLOCATIONS
namespace
{
    void noteHeapOperation() noexcept
    {
        // Relaxed order is enough because the counter is only a tally; takeHeapOperations'
        // exchange still sees every increment made before it.
        if (countingThisThread)
            heapOperations.fetch_add (1, std::memory_order_relaxed);
    }

    void* allocate (std::size_t size)
    {
        noteHeapOperation();

        // A request for zero bytes asks malloc for one, so new of size 0 still returns a distinct
        // non-null pointer.
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        // Failure throws like the standard operator new; the nothrow overloads below turn this
        // into nullptr.
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        noteHeapOperation();
        const auto align = static_cast<std::size_t> (alignment);

        // aligned_alloc takes a size that is a multiple of the alignment, so the size is rounded
        // up: 40 bytes at 32 gives (40 + 31) / 32 * 32 = 64.
        if (auto* p = std::aligned_alloc (align, (size + align - 1) / align * align))
            return p;

        throw std::bad_alloc();
    }

    void release (void* p) noexcept
    {
        // Deleting nullptr is not counted; free itself does nothing with it.
        if (p != nullptr)
            noteHeapOperation();

        std::free (p);
    }
}

// clang-format off
void* operator new (std::size_t size)                                   { return allocate (size); }
void* operator new[] (std::size_t size)                                 { return allocate (size); }
// The nothrow forms count the attempt once, then catch bad_alloc and return nullptr.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept   { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a)               { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a)             { return allocateAligned (size, a); }
// Every delete form, sized or aligned, goes to release, and free also accepts the blocks that
// aligned_alloc returns.
void operator delete (void* p) noexcept                                 { release (p); }
void operator delete[] (void* p) noexcept                               { release (p); }
void operator delete (void* p, std::size_t) noexcept                    { release (p); }
void operator delete[] (void* p, std::size_t) noexcept                  { release (p); }
void operator delete (void* p, std::align_val_t) noexcept               { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept             { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept  { release (p); }
// clang-format on
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
#endif
