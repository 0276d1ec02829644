#pragma once
// Hands the heap's free pages back to the system a moment after something large was let go (a
// channel window with its members and text, a list window with its rows). Without it the
// allocator keeps them for reuse and the process stays at its peak size after a burst. Calls in
// one moment are merged into one hand-back.
void ReturnFreedMemorySoon();

// How many hand-backs have run so far, and whether one is waiting to run. Tests count them
// instead of reading the resident set, which depends on the allocator and the machine.
unsigned long FreedMemoryReturns();
bool FreedMemoryReturnPending();
