/*
 * Fixes the allocator's thresholds and hands free heap memory back to the system.
 */
#include "common/AllocatorPolicy.h"

#include <malloc.h>

void applyAllocatorPolicy()
{
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

void giveBackFreeMemory()
{
    malloc_trim(0);
}
