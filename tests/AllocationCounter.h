#pragma once

// Counts every heap allocation and free made on a thread while it is marked, by replacing the
// global operator new and delete in the executable that compiles AllocationCounter.cpp.
// Sanitizer builds bring their own allocator, so there the counting is left out.

#if ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
 #define ZELMOR_COUNTS_ALLOCATIONS 1
#else
 #define ZELMOR_COUNTS_ALLOCATIONS 0
#endif

namespace test
{
    /** Marks the current thread for as long as it lives. */
    struct CountHeapOperations
    {
        CountHeapOperations();
        ~CountHeapOperations();
    };

    /** The operations counted so far; the count starts again from zero. */
    long takeHeapOperations();
}
