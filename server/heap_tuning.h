#pragma once

// Tells the C library to keep memory that connections free for the next connections, instead of
// handing it back to the system after each one. Process-wide; done once, however often it is
// called.
void KeepFreedMemoryForReuse();
