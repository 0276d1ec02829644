#pragma once
// Hands the heap's free pages back to the system a moment after something large was let go (a
// channel window with its members and text, a list window with its rows). Without it the
// allocator keeps them for reuse and the process stays at its peak size after a burst. Calls in
// one moment are merged into one hand-back.
void ReturnFreedMemorySoon();
