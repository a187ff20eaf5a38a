// Keeps the module (shared library or DLL) that holds the calling code loaded for the rest of
// the process: for when a thread of ours will go on running after the host may unload us (a
// worker that KVX_Release gave up on, a detector thread that lives for the process). Unloading
// would unmap the code under that thread; pinned, the library stays mapped, and its static
// objects are destroyed at process exit instead of at the unload.
// Threads: any; idempotent.
#pragma once

// True when the module is (now) pinned; false where it cannot be, as in a program that links
// the library statically (a program is never unloaded).
bool PinOwnModule();
