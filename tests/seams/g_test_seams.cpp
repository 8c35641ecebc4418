/*
 * Overrides a service's configuration from space-separated key=value words, which for the global
 * service come from an environment variable. Five fields first return to their defaults, then the
 * words apply from left to right, so a later word wins over an earlier one with the same key.
 */
#include "tests/seams/g_test_seams.h"

#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

#include "server/g_seams.h"
#include "service/g_linux_service.h"

// The value of `word` when it is `key` followed by '=', else null.
static char* seam_value(char* word, const char* key) {
    // The '=' must follow directly, so a key that is only the start of a longer one does not
    // match.
    size_t length = strlen(key);
    if (strncmp(word, key, length) != 0 || word[length] != '=') return nullptr;
    return word + length + 1;
}

void g_test_seams_apply_words(g_service_t& service, const char* words) {
    if (words == nullptr || words[0] == '\0') return;
    // The fields point into the copies, which are never freed: a service
    // object may keep them to its end.
    static std::list<std::string> kept;
    // A list never moves its elements as it grows, so pointers from earlier calls stay valid, even
    // into short strings.
    kept.emplace_back(words);
    char* p = &kept.back()[0];

    g_service_t::config_t& cfg = service.cfg;
    cfg.pid_dir = g_service_t::cfg_default.pid_dir;
    cfg.script_dir = g_service_t::cfg_default.script_dir;
    cfg.bin_path = g_service_t::cfg_default.bin_path;
    cfg.manager = g_service_t::cfg_default.manager;
    cfg.manager_probe = g_service_t::cfg_default.manager_probe;
    while (*p != '\0') {
        while (*p == ' ')
            p++;
        char* word = p;
        while (*p != '\0' && *p != ' ')
            p++;
        // Ends the word in place, so value becomes a string of its own without another copy.
        if (*p == ' ') *p++ = '\0';
        if (word[0] == '\0') continue;

        char* value;
        if ((value = seam_value(word, "service_probe")) != nullptr) {
            // Only here does an empty value mean null; for the other keys it keeps the default.
            cfg.manager_probe = value[0] != '\0' ? value : nullptr;
        } else if ((value = seam_value(word, "service_pid_dir")) != nullptr) {
            if (value[0] != '\0') cfg.pid_dir = value;
        } else if ((value = seam_value(word, "service_dir")) != nullptr) {
            if (value[0] != '\0') cfg.script_dir = value;
        } else if ((value = seam_value(word, "service_bin")) != nullptr) {
            if (value[0] != '\0') cfg.bin_path = value;
        } else if ((value = seam_value(word, "service_manager")) != nullptr) {
            if (value[0] != '\0') cfg.manager = value;
        }
    }
}

void g_seams_apply() {
    g_test_seams_apply_words(g_service, getenv("G_QUORVALEN_SEAMS"));
}
