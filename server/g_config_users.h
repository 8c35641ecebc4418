// The users file of the locked folders: read before the configuration gate
// closes, like the certificate (a file on a hung mount must not hold every
// request at the gate), and put in force behind it with the folder locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/g_users.h"

class G_SOCKET;
struct g_config_pass;

struct g_config_users_stage {
    g_users_t users;    // the file as read ahead
    char path[4096];    // the name it was read from; "" when the text names none
    int error;          // errno of reading it; 0 when it was read
    uint32_t warnings;  // mistakes found in it (told as FILE:LINE)
};

// Finds the last users line of the decoded text (`length` characters),
// forms the name as the key will store it, and reads that file into the
// stage, telling its mistakes. Nothing in force changes.
void g_config_users_read_ahead(const G_SOCKET& server, const char* text, size_t length,
                               g_config_users_stage& stage);

// Behind the gate, after every key: the staged users go into force when
// the users key names the file read ahead (otherwise there are none), the
// table of verified credentials is emptied, and the folder locks are built
// from the path tables, root_users and the users. What a lock lacks is told
// through pass.report at its line; other entries that reach a locked
// folder are told on the console.
void g_config_users_apply(G_SOCKET& server, g_config_users_stage& stage, g_config_pass& pass);
