// Checks a password against a users file hash, with a bound on the checks
// that run at once in the whole process. Password hashes are slow on
// purpose (bcrypt at cost 10 takes tens of milliseconds, yescrypt at its
// default 16 MiB of memory per check), so a crowd of requests for a locked
// folder must not take every core. Each check runs on the calling thread in
// a libxcrypt work area (struct crypt_data, 32 KiB) of this object; the
// areas are allocated once at init, none per request, and never live on the
// connection threads' small stacks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

enum G_VERIFY_E : int {
    G_VERIFY_MATCH = 0,
    G_VERIFY_MISMATCH = 1,  // also for a hash libxcrypt cannot compute
    G_VERIFY_BUSY = 2,      // no work area came free in time: nothing was checked
};

class g_auth_verify {
public:
    // Not initialised: every acquire gives EINVAL, every verify BUSY.
    g_auth_verify();
    // As close().
    ~g_auth_verify();
    g_auth_verify(const g_auth_verify&) = delete;
    g_auth_verify& operator=(const g_auth_verify&) = delete;

    // Allocates `at_once` work areas: at most that many checks run at once.
    // 0, ENOMEM, or EINVAL for 0. An initialised object is closed first.
    // Neither init nor close may run while an area is held or awaited.
    int init(unsigned at_once);
    // Wipes and frees the work areas.
    void close();

    // Half the online cores, at least one: the other half keeps serving
    // files while passwords are checked.
    static unsigned default_at_once();

    // A work area, waiting at most wait_ms (on a monotonic clock) for one to
    // come free: 0, ETIMEDOUT, or EINVAL when not initialised. For verify,
    // and for tests that hold one.
    int acquire(unsigned wait_ms, void** buffer);
    // Wipes the area (what a check left of the password) and hands it back,
    // waking one waiter. An area that is not one of ours, or not held, is
    // ignored.
    void release(void* buffer);

    // Checks the NUL-terminated password against a taken hash with crypt_rn
    // on the calling thread, in a work area of this object (waiting at most
    // wait_ms for one). The result is compared with the hash in constant
    // time. G_VERIFY_MATCH, G_VERIFY_MISMATCH (also for a null argument or a
    // hash crypt_rn fails on), or G_VERIFY_BUSY when no area came free in
    // time or the object is not initialised.
    int verify(const char* password, const char* hash, unsigned wait_ms);

    // Work areas handed out now.
    unsigned running() const;
    // Threads waiting in acquire now.
    unsigned waiting() const;
    // The most areas handed out at one time since init.
    unsigned peak() const;
    // The bound of init; 0 when not initialised.
    unsigned at_once() const;

private:
    mutable std::mutex mutex;
    std::condition_variable freed;
    void* areas = nullptr;       // at_once_ struct crypt_data, one block
    void** free_list = nullptr;  // the areas not handed out: free_count of them
    bool* held = nullptr;        // by area index: handed out now
    unsigned at_once_ = 0;
    unsigned free_count = 0;
    unsigned waiting_ = 0;
    unsigned peak_ = 0;
};
