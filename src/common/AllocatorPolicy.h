#pragma once

// The allocator's policy for the whole program. A report draws and drops each page's content: with the
// C library's moving thresholds the heap's top went back to the system and was taken again at every
// page, which took most of a long PDF's time. The heap keeps up to 64 MB free at its top and blocks up
// to 32 MB come from it; what a report's run leaves free is given back once it is let go.
void applyAllocatorPolicy();

// Gives the memory that is free again (in every arena) back to the system.
void giveBackFreeMemory();
