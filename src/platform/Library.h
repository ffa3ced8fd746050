// What the library does when the OS unloads it (called from the entry point).
#pragma once

// Removes every probe (creation order, each after its operation) and destroys
// the singletons and the port lock. processTerminating: worker threads may
// already be gone, so nothing waits for them.
void LibraryUnload(bool processTerminating);
