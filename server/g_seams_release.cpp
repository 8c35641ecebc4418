#include "server/g_seams.h"

// The installed program has no seams: nothing outside its command line and
// its configuration file changes what it serves or runs.
void g_seams_apply() {}
