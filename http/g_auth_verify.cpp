#include "http/g_auth_verify.h"

#include <cerrno>
#include <chrono>
#include <crypt.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static constexpr size_t area_size = sizeof(struct crypt_data);

g_auth_verify::g_auth_verify() = default;

g_auth_verify::~g_auth_verify() {
    close();
}

int g_auth_verify::init(unsigned at_once) {
    close();
    if (at_once == 0) return EINVAL;
    // calloc checks the product; zeroed areas are what crypt_rn needs at
    // its first use of one.
    areas = calloc(at_once, area_size);
    free_list = static_cast<void**>(calloc(at_once, sizeof(void*)));
    held = static_cast<bool*>(calloc(at_once, sizeof(bool)));
    if (areas == nullptr || free_list == nullptr || held == nullptr) {
        close();
        return ENOMEM;
    }
    std::lock_guard<std::mutex> lock(mutex);
    for (unsigned i = 0; i < at_once; i++)
        free_list[i] = static_cast<char*>(areas) + (size_t) i * area_size;
    at_once_ = at_once;
    free_count = at_once;
    waiting_ = 0;
    peak_ = 0;
    return 0;
}

void g_auth_verify::close() {
    std::lock_guard<std::mutex> lock(mutex);
    if (areas != nullptr) explicit_bzero(areas, (size_t) at_once_ * area_size);
    free(areas);
    free(free_list);
    free(held);
    areas = nullptr;
    free_list = nullptr;
    held = nullptr;
    at_once_ = 0;
    free_count = 0;
    peak_ = 0;
}

unsigned g_auth_verify::default_at_once() {
    const long half = sysconf(_SC_NPROCESSORS_ONLN) / 2;
    return half >= 1 ? (unsigned) half : 1u;
}

int g_auth_verify::acquire(unsigned wait_ms, void** buffer) {
    *buffer = nullptr;
    std::unique_lock<std::mutex> lock(mutex);
    if (at_once_ == 0) return EINVAL;
    if (free_count == 0) {
        // wait_for runs on the steady clock: a clock step cannot stretch
        // or cut the wait.
        waiting_++;
        const bool b_freed = freed.wait_for(lock, std::chrono::milliseconds(wait_ms),
                                            [this] { return free_count > 0; });
        waiting_--;
        if (!b_freed) return ETIMEDOUT;
    }
    void* area = free_list[--free_count];
    held[(static_cast<char*>(area) - static_cast<char*>(areas)) / area_size] = true;
    const unsigned now_running = at_once_ - free_count;
    if (now_running > peak_) peak_ = now_running;
    *buffer = area;
    return 0;
}

void g_auth_verify::release(void* buffer) {
    if (buffer == nullptr) return;
    std::unique_lock<std::mutex> lock(mutex);
    if (areas == nullptr) return;
    const char* base = static_cast<const char*>(areas);
    const char* p = static_cast<const char*>(buffer);
    if (p < base || p >= base + (size_t) at_once_ * area_size) return;
    const size_t offset = (size_t) (p - base);
    if (offset % area_size != 0 || !held[offset / area_size]) return;
    // Wiped under the lock is a few microseconds; it keeps a released area
    // from ever being handed out before it is clean.
    explicit_bzero(buffer, area_size);
    held[offset / area_size] = false;
    free_list[free_count++] = buffer;
    lock.unlock();
    freed.notify_one();
}

// Equal strings, in a time that depends on their lengths only: a
// difference's place must not show in the time of an answer.
static bool same_text(const char* a, const char* b) {
    const size_t n = strlen(a), m = strlen(b);
    const size_t longer = n > m ? n : m;
    unsigned char diff = n != m ? 1 : 0;
    for (size_t i = 0; i < longer; i++) {
        const unsigned char x = i < n ? (unsigned char) a[i] : 0;
        const unsigned char y = i < m ? (unsigned char) b[i] : 0;
        diff |= (unsigned char) (x ^ y);
    }
    return diff == 0;
}

int g_auth_verify::verify(const char* password, const char* hash, unsigned wait_ms) {
    if (password == nullptr || hash == nullptr) return G_VERIFY_MISMATCH;
    void* area = nullptr;
    if (acquire(wait_ms, &area) != 0) return G_VERIFY_BUSY;
    struct crypt_data* data = static_cast<struct crypt_data*>(area);
    // crypt_rn writes a failure token that never equals a hash, but a null
    // result is checked rather than trusted to that.
    const char* out = crypt_rn(password, hash, data, (int) area_size);
    const bool b_match = out != nullptr && same_text(out, hash);
    release(area);
    return b_match ? G_VERIFY_MATCH : G_VERIFY_MISMATCH;
}

unsigned g_auth_verify::running() const {
    std::lock_guard<std::mutex> lock(mutex);
    return at_once_ - free_count;
}

unsigned g_auth_verify::waiting() const {
    std::lock_guard<std::mutex> lock(mutex);
    return waiting_;
}

unsigned g_auth_verify::peak() const {
    std::lock_guard<std::mutex> lock(mutex);
    return peak_;
}

unsigned g_auth_verify::at_once() const {
    std::lock_guard<std::mutex> lock(mutex);
    return at_once_;
}
