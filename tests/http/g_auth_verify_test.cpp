// Password checks: right and wrong passwords for every kind the users file
// takes, each also on a thread with a server thread's stack; BUSY when
// every work area is held; a waiter that gets the one handed back; and
// never more checks at once than the bound, however many threads ask.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <crypt.h>
#include <memory>
#include <pthread.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "http/g_auth_verify.h"
#include "platform/g_thread.h"
#include "tests/platform/wait_until.h"

namespace {

// Makes a hash to test against, with a salt that crypt_gensalt_rn draws itself because no random
// bytes are passed; the hashes therefore differ from run to run. A cost of 0 asks for the method's
// default. A failure comes back as an empty string, which the first test asserts against.
std::string make_hash(const char* prefix, unsigned long cost, const char* password) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn(prefix, cost, nullptr, 0, setting, (int) sizeof(setting)) == nullptr)
        return "";
    // crypt_data is large, so it lives on the heap. The hash points into it, and the return copies
    // the text into a string before it is freed.
    std::unique_ptr<crypt_data> data(new crypt_data());
    const char* hash = crypt_rn(password, setting, data.get(), (int) sizeof(crypt_data));
    return hash != nullptr ? hash : "";
}

struct kind {
    const char* name;
    std::string hash;  // of "pw-" + name
    std::string password;
};

class AuthVerify : public ::testing::Test {
protected:
    // Made once for the whole suite, because hashing is slow by design; the tests only read it.
    static std::vector<kind>* kinds;
    // Each test gets a new fixture and so a verifier that is not initialised yet; init() has to
    // come before the first check.
    g_auth_verify verifier;

    static void SetUpTestSuite() {
        kinds = new std::vector<kind>{
            {"yescrypt", make_hash("$y$", 0, "pw-yescrypt"), "pw-yescrypt"},
            {"bcrypt", make_hash("$2b$", 4, "pw-bcrypt"), "pw-bcrypt"},
            {"sha512", make_hash("$6$", 0, "pw-sha512"), "pw-sha512"},
        };
    }
    static void TearDownTestSuite() {
        delete kinds;
        kinds = nullptr;
    }
    // Relies on the order in SetUpTestSuite. Cost 4 is the lowest bcrypt takes, which makes this
    // the kind for tests that are about areas and waiting rather than about hashing.
    static const kind& bcrypt() { return (*kinds)[1]; }
};

std::vector<kind>* AuthVerify::kinds = nullptr;

TEST_F(AuthVerify, TheRightPasswordMatchesAndEveryOtherTextDoesNot) {
    ASSERT_EQ(verifier.init(2), 0);
    for (const kind& k : *kinds) {
        SCOPED_TRACE(k.name);
        ASSERT_FALSE(k.hash.empty());
        EXPECT_EQ(verifier.verify(k.password.c_str(), k.hash.c_str(), 1000), G_VERIFY_MATCH);
        // Empty, a prefix, one character too many, and the right text in another case.
        const std::string wrong[] = {"", "pw", k.password + "x", "PW-" + std::string(k.name)};
        for (const std::string& w : wrong)
            EXPECT_EQ(verifier.verify(w.c_str(), k.hash.c_str(), 1000), G_VERIFY_MISMATCH) << w;
        // The whole hash is compared, not only as much as crypt gives back.
        EXPECT_EQ(verifier.verify(k.password.c_str(), (k.hash + "x").c_str(), 1000),
                  G_VERIFY_MISMATCH);
        EXPECT_EQ(
            verifier.verify(k.password.c_str(), k.hash.substr(0, k.hash.size() - 1).c_str(), 1000),
            G_VERIFY_MISMATCH);
    }
    // Hashes crypt cannot compute, and missing arguments.
    const char* broken[] = {"$2b$04$short", "$y$j9T$abc", "$6$", "", "*0"};
    // "*0" has the form of the token crypt gives for a failure, so a stored hash like that must
    // not count as a match.
    for (const char* h : broken)
        EXPECT_EQ(verifier.verify("pw", h, 1000), G_VERIFY_MISMATCH) << h;
    EXPECT_EQ(verifier.verify(nullptr, bcrypt().hash.c_str(), 1000), G_VERIFY_MISMATCH);
    EXPECT_EQ(verifier.verify("pw", nullptr, 1000), G_VERIFY_MISMATCH);
    EXPECT_EQ(verifier.running(), 0u);
    // The checks ran one after another, so the peak stays at 1 although two were allowed.
    EXPECT_EQ(verifier.peak(), 1u);
}

// One check on a thread of the server's stack size, and the size the
// thread really had.
struct stack_check {
    g_auth_verify* verifier;
    const kind* k;
    int match;
    int mismatch;
    // Stays 0 when the attributes cannot be read, which then fails the comparison with
    // G_STACK_SIZE.
    size_t stack;

    static void* run(void* argument) {
        stack_check* c = static_cast<stack_check*>(argument);
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &c->stack);
            pthread_attr_destroy(&attr);
        }
        c->match = c->verifier->verify(c->k->password.c_str(), c->k->hash.c_str(), 10000);
        c->mismatch = c->verifier->verify("wrong", c->k->hash.c_str(), 10000);
        return nullptr;
    }
};

TEST_F(AuthVerify, EachKindFitsTheStackOfAServerThread) {
    ASSERT_EQ(verifier.init(1), 0);
    for (const kind& k : *kinds) {
        SCOPED_TRACE(k.name);
        stack_check c{&verifier, &k, -1, -1, 0};
        g_thread thread;
        thread.conf_stack(G_STACK_SIZE, false);
        ASSERT_EQ(thread.create(stack_check::run, &c), 0);
        // The thread writes into c, a local of this loop, so it must have ended before c is read
        // or goes out of scope.
        ASSERT_EQ(thread.wait(), 0);
        EXPECT_EQ(c.stack, (size_t) G_STACK_SIZE) << "the thread ran on another stack size";
        EXPECT_EQ(c.match, G_VERIFY_MATCH);
        EXPECT_EQ(c.mismatch, G_VERIFY_MISMATCH);
    }
}

TEST_F(AuthVerify, WhenEveryAreaIsHeldACheckIsBusyAndNothingIsChecked) {
    ASSERT_EQ(verifier.init(3), 0);
    EXPECT_EQ(verifier.at_once(), 3u);
    void* held[3];
    std::set<void*> distinct;
    for (void*& h : held) {
        ASSERT_EQ(verifier.acquire(0, &h), 0);
        ASSERT_NE(h, nullptr);
        distinct.insert(h);
    }
    EXPECT_EQ(distinct.size(), 3u);
    EXPECT_EQ(verifier.running(), 3u);
    // Starts out non-null, so that the nullptr below shows acquire() cleared it on failure.
    void* none = &held;
    EXPECT_EQ(verifier.acquire(0, &none), ETIMEDOUT);
    EXPECT_EQ(none, nullptr);
    // Right or wrong, the password makes no difference here: without an area the answer is BUSY,
    // after a short wait as well as after none.
    EXPECT_EQ(verifier.verify(bcrypt().password.c_str(), bcrypt().hash.c_str(), 5), G_VERIFY_BUSY);
    EXPECT_EQ(verifier.verify("wrong", bcrypt().hash.c_str(), 0), G_VERIFY_BUSY);

    // What is no held area of this object changes nothing.
    char foreign[sizeof(crypt_data)];
    // An unrelated buffer, an address one byte inside a held area, and null: the count must stay
    // at 3 after them.
    verifier.release(foreign);
    verifier.release(static_cast<char*>(held[0]) + 1);
    verifier.release(nullptr);
    EXPECT_EQ(verifier.running(), 3u);
    verifier.release(held[0]);
    verifier.release(held[0]);
    EXPECT_EQ(verifier.running(), 2u) << "a second release of one area counts once";

    // One area is free now, so even a timeout of 0 is enough. With the two still held this makes
    // three again, and the peak does not go beyond 3.
    EXPECT_EQ(verifier.verify(bcrypt().password.c_str(), bcrypt().hash.c_str(), 0), G_VERIFY_MATCH);
    verifier.release(held[1]);
    verifier.release(held[2]);
    EXPECT_EQ(verifier.running(), 0u);
    EXPECT_EQ(verifier.peak(), 3u);
}

TEST_F(AuthVerify, AnAreaComesBackWipedOfWhatACheckLeftInIt) {
    ASSERT_EQ(verifier.init(1), 0);
    for (const kind& k : *kinds) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(verifier.verify(k.password.c_str(), k.hash.c_str(), 1000), G_VERIFY_MATCH);
        // With a bound of 1 there is a single area, so this is the one the check above has just
        // used.
        void* area = nullptr;
        ASSERT_EQ(verifier.acquire(0, &area), 0);
        const unsigned char* p = static_cast<const unsigned char*>(area);
        size_t dirty = 0;
        for (size_t i = 0; i < sizeof(crypt_data); i++)
            dirty += p[i] != 0;
        EXPECT_EQ(dirty, 0u);
        verifier.release(area);
    }
}

TEST_F(AuthVerify, AWaiterGetsTheAreaThatIsHandedBack) {
    ASSERT_EQ(verifier.init(1), 0);
    void* held = nullptr;
    ASSERT_EQ(verifier.acquire(0, &held), 0);
    std::atomic<int> result{-1};
    std::thread waiter(
        [&] { result = verifier.verify(bcrypt().password.c_str(), bcrypt().hash.c_str(), 60000); });
    // Releasing before the waiter is queued would let it find a free area and never wait, so the
    // test first sees it counted in waiting().
    const bool b_waiting = wait_until([&] { return verifier.waiting() == 1; }, 30000);
    // EXPECT and not ASSERT: returning early would destroy a std::thread that is still joinable,
    // which ends the process.
    EXPECT_TRUE(b_waiting);
    EXPECT_EQ(result.load(), -1);
    verifier.release(held);
    waiter.join();
    EXPECT_EQ(result.load(), G_VERIFY_MATCH);
    EXPECT_EQ(verifier.waiting(), 0u);
    EXPECT_EQ(verifier.running(), 0u);
}

TEST_F(AuthVerify, NeverMoreChecksAtOnceThanTheBound) {
    const unsigned bound = 2;
    ASSERT_EQ(verifier.init(bound), 0);
    // Eight threads with four rounds each, so 32 matches are expected. The long timeout in
    // verify() lets them queue rather than come back BUSY.
    const unsigned threads = 4 * bound, rounds = 4;
    std::atomic<unsigned> over{0}, matched{0}, started{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++) {
        pool.emplace_back([&] {
            started++;
            // Holds every thread until all have started, so that they compete for the two areas
            // from the first round.
            while (started.load() < threads)
                std::this_thread::yield();
            for (unsigned r = 0; r < rounds; r++) {
                if (verifier.verify(bcrypt().password.c_str(), bcrypt().hash.c_str(), 60000) ==
                    G_VERIFY_MATCH)
                    matched++;
                if (verifier.running() > bound) over++;
            }
        });
    }
    for (std::thread& t : pool)
        t.join();
    EXPECT_EQ(matched.load(), threads * rounds);
    EXPECT_EQ(over.load(), 0u);
    // Only 1 is certain from below, because the scheduler need not let two checks overlap.
    EXPECT_GE(verifier.peak(), 1u);
    EXPECT_LE(verifier.peak(), bound);
    EXPECT_EQ(verifier.running(), 0u);
}

TEST_F(AuthVerify, NotInitialisedNothingIsHandedOutAndInitTakesABound) {
    // Any non-null value does; the failed acquire() has to replace it with nullptr.
    void* area = &area;
    EXPECT_EQ(verifier.acquire(0, &area), EINVAL);
    EXPECT_EQ(area, nullptr);
    EXPECT_EQ(verifier.verify("pw", bcrypt().hash.c_str(), 0), G_VERIFY_BUSY);
    EXPECT_EQ(verifier.at_once(), 0u);
    EXPECT_EQ(verifier.init(0), EINVAL);
    // A refused bound of 0 leaves the object as uninitialised as before.
    EXPECT_EQ(verifier.acquire(0, &area), EINVAL);
    ASSERT_EQ(verifier.init(2), 0);
    ASSERT_EQ(verifier.acquire(0, &area), 0);
    verifier.release(area);
    // A second init starts over with its own bound.
    ASSERT_EQ(verifier.init(1), 0);
    EXPECT_EQ(verifier.at_once(), 1u);
    // The acquire under the first init had brought the peak to 1; the new init counts from 0
    // again.
    EXPECT_EQ(verifier.peak(), 0u);
    ASSERT_EQ(verifier.acquire(0, &area), 0);
    void* second = nullptr;
    EXPECT_EQ(verifier.acquire(0, &second), ETIMEDOUT);
    verifier.release(area);
    verifier.close();
    EXPECT_EQ(verifier.acquire(0, &area), EINVAL);
}

TEST(AuthVerifyBound, TheDefaultIsHalfTheCoresAndAtLeastOne) {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    // 8 cores give 4, 3 give 1, and 1 gives 1. A sysconf failure returns -1 and also ends at 1.
    const unsigned expect = cores >= 2 ? (unsigned) (cores / 2) : 1u;
    EXPECT_EQ(g_auth_verify::default_at_once(), expect);
    EXPECT_GE(g_auth_verify::default_at_once(), 1u);
}

}  // namespace
