#include "../Library.h"

// Runs at dlclose and at exit, after every host call has returned.
__attribute__((destructor)) static void OnUnload() { LibraryUnload(false); }
