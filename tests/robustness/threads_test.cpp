// The library starts no threads: every thread creation in the process is
// counted here (this program's pthread_create comes before the C library's
// for every library it loads) while the project's pictures of every format
// load, whole, cut short and damaged.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>

#include "camera_library.h"
#include "fixtures.h"
#include "picture_files.h"

namespace {

std::atomic<int> created{0};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    ++created;
    return real(thread, attr, start, arg);
}

namespace {

TEST(Threads, NoLoadStartsOne) {
    ASSERT_TRUE(Library().loaded());
    for (const auto& f : pictures::GoodFiles()) {
        const fixtures::Bytes half(f.bytes.begin(), f.bytes.begin() + long(f.bytes.size() / 2));
        fixtures::Bytes damaged = f.bytes;
        for (size_t i = damaged.size() / 2; i < damaged.size(); i += 9) damaged[i] ^= 0x3C;
        for (const auto& [name, bytes] : {std::pair{f.name, f.bytes}, {"half-" + f.name, half}, {"damaged-" + f.name, damaged}}) {
            const int before = created;
            Library().Frame(fixtures::WriteTemp(name, bytes));
            EXPECT_EQ(created - before, 0) << name;
        }
    }
    // The count means something only if a thread that is started shows.
    pthread_t t;
    const int before = created;
    ASSERT_EQ(pthread_create(&t, nullptr, [](void*) -> void* { return nullptr; }, nullptr), 0);
    pthread_join(t, nullptr);
    EXPECT_EQ(created - before, 1);
}

}  // namespace
