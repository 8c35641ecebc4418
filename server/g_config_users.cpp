/*
 * Carries the users file from the configuration text to the folder locks in two steps that share a
 * stage. The read-ahead finds the file's name in a copy of the text and loads the users into the
 * stage, so the slow file work is over before the apply. The apply compares that name with the one
 * the keys stored, swaps the users in or closes the table, and then builds the locks, which look
 * names up through find_user.
 */
#include "server/g_config_users.h"

#include <cstdlib>
#include <cstring>

#include "content/g_file_path.h"
#include "engine/g_auth.h"
#include "platform/g_console.h"
#include "server/g_config_keys.h"
#include "server/g_config_parse.h"
#include "server/g_config_report.h"
#include "server/g_socket.h"
#include "service/g_linux_service.h"

namespace {

int32_t find_user(const void* context, const char* name, size_t length) {
    const g_users_t& users = *static_cast<const g_users_t*>(context);
    // Names in the table are at most 255 bytes.
    char key[256];
    // A name of 255 bytes and its NUL just fill key; a longer one cannot be in the table.
    if (length >= sizeof key) return -1;
    memcpy(key, name, length);
    key[length] = '\0';
    const g_user_item* item = users.find(key);
    return item != nullptr ? (int32_t) users.index_of(item) : -1;
}

struct notes_context {
    G_SOCKET* server;
    g_config_pass* pass;
};

// Line 0 is the root's key; the others count from the vdir block's start.
void warn_at(void* context, uint32_t line, const char* text) {
    notes_context& c = *static_cast<notes_context*>(context);
    if (c.pass->report == nullptr) return;
    uint32_t at = line == 0 ? c.server->root_users_line
                            : (c.pass->vdir_line != 0 ? c.pass->vdir_line + line - 1 : 0);
    g_config_warn(*c.pass->report, at, "%s", text);
}

void note(void*, const char* text) {
    g_print(L":: %s\n", text);
}

}  // namespace

void g_config_users_read_ahead(const G_SOCKET& server, const char* text, size_t length,
                               g_config_users_stage& stage) {
    stage.users.close();
    stage.path[0] = '\0';
    stage.error = 0;
    stage.warnings = 0;
    // The parser cuts the text up; the keys must still find it whole.
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy == nullptr) {
        stage.error = ENOMEM;
        return;
    }
    memcpy(copy, text, length);
    copy[length] = '\0';
    char* cursor = copy;
    g_config_line line;
    bool b_named = false;
    while (g_config_next_line(cursor, copy + length, line)) {
        if (strcmp(line.key, "users") != 0) continue;
        // No break here: a later users line replaces the result of an earlier one.
        b_named = g_config_store_path(stage.path, sizeof stage.path, line.value, server.config_path,
                                      server.config_dir_length);
    }
    free(copy);
    if (!b_named || stage.path[0] == '\0') {
        stage.path[0] = '\0';
        return;
    }
    // A report of its own, so that mistakes are told under the users file's name and not the
    // configuration's. Its count outlives it in stage.warnings.
    g_config_report report = {};
    report.path = stage.path;
    report.b_print = true;
    stage.error = stage.users.load(stage.path, &report);
    stage.warnings = report.warnings;
}

void g_config_users_apply(G_SOCKET& server, g_config_users_stage& stage, g_config_pass& pass) {
    const bool b_named = server.users_file[0] != '\0';
    const bool b_same = b_named && strcmp(server.users_file, stage.path) == 0;
    if (b_same && stage.error == 0)
        g_auth::users.swap(stage.users);
    else
        g_auth::users.close();
    // The users or their passwords may have changed.
    g_auth::cache.clear();

    // Reloads run on a thread of a small stack.
    char why[320];
    // The fixed words and 200 bytes of path come to 233, which leaves 86 for the errno text. A
    // name other than the one read ahead is told as ENOENT, since no file was read for it.
    if (!b_named)
        snprintf(why, sizeof why, "no users file is named (users=)");
    else if (!b_same || stage.error != 0)
        snprintf(why, sizeof why, "its users file %.200s cannot be read (%s)", server.users_file,
                 strerror(b_same ? stage.error : ENOENT));
    else
        why[0] = '\0';
    // Filled in after the swap or close above: build looks its names up in the table that is now
    // in force.
    g_lock_users users = {find_user, &g_auth::users, b_same && stage.error == 0, why};
    notes_context context = {&server, &pass};
    g_lock_notes notes = {&context, warn_at, note};
    const char* realm = g_service.name[0] != '\0' ? g_service.name : "quorvalen";
    if (g_file_path::locks.build(g_file_path::vdir, server.root_users, realm, users, &notes) != 0)
        warn_at(&context, 0, "out of memory: every folder answers 401 to everyone");
}
