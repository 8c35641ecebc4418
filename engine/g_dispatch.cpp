#include "engine/g_so_task.h"

// Requests are not answered yet: whatever arrives ends the connection.
int G_SO_TASK::parse_request(char*, size_t) {
    print = false;
    request.reset();
    request.b_ready = 1;
    request.keep_alive = 0;
    return 0;
}
