// The interposed functions behind AudioThreadCounters.h.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include "AudioThreadCounters.h"

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace counters = quorvane::testing::counters;

namespace
{
thread_local bool walkingStack = false;

// backtrace loads its unwinder (and allocates) at its first call: made here, before any watch.
const bool unwinderLoaded = []
{
    void* frames[1];
    return ::backtrace (frames, 1) >= 0;
}();

template <typename Function>
Function real (const char* name)
{
    return reinterpret_cast<Function> (::dlsym (RTLD_NEXT, name));
}
} // namespace

counters::CodeRange counters::codeOf (const char* binaryNameEnd)
{
    struct Search
    {
        const char* nameEnd;
        CodeRange found;
    } search { binaryNameEnd, {} };
    ::dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data)
    {
        auto& s = *static_cast<Search*> (data);
        const auto nameLength = std::strlen (info->dlpi_name), endLength = std::strlen (s.nameEnd);
        if (nameLength < endLength || std::strcmp (info->dlpi_name + nameLength - endLength, s.nameEnd) != 0)
            return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i)
        {
            const auto& segment = info->dlpi_phdr[i];
            if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0)
                continue;
            const auto begin = info->dlpi_addr + segment.p_vaddr;
            s.found.begin = s.found.begin == 0 ? begin : std::min<std::uintptr_t> (s.found.begin, begin);
            s.found.end = std::max<std::uintptr_t> (s.found.end, begin + segment.p_memsz);
        }
        return 1;
    }, &search);
    return search.found;
}

bool counters::calledFrom (const CodeRange& code)
{
    if (walkingStack)
        return false;
    walkingStack = true;
    void* frames[128];
    const auto depth = ::backtrace (frames, 128);
    walkingStack = false;
    for (int i = 0; i < depth; ++i)
    {
        const auto address = reinterpret_cast<std::uintptr_t> (frames[i]);
        if (address >= code.begin && address < code.end)
            return true;
    }
    return false;
}

extern "C"
{
void* malloc (size_t n) noexcept { counters::noteAllocation(); return __libc_malloc (n); }
void* calloc (size_t n, size_t size) noexcept { counters::noteAllocation(); return __libc_calloc (n, size); }
void* realloc (void* p, size_t n) noexcept { counters::noteAllocation(); return __libc_realloc (p, n); }
void free (void* p) noexcept
{
    if (p != nullptr) // freeing nothing (an empty buffer's destructor) does nothing
        counters::noteAllocation();
    __libc_free (p);
}

int posix_memalign (void** out, size_t alignment, size_t n) noexcept
{
    counters::noteAllocation();
    *out = __libc_memalign (alignment, n);
    return *out != nullptr ? 0 : 12;
}

void* aligned_alloc (size_t alignment, size_t n) noexcept { counters::noteAllocation(); return __libc_memalign (alignment, n); }

#define QUORVANE_COUNT_BLOCKING(ret, name, params, args, spec)                     \
    ret name params spec                                                          \
    {                                                                             \
        counters::noteBlocking();                                                 \
        static const auto original = real<ret (*) params> (#name);                \
        return original args;                                                     \
    }

QUORVANE_COUNT_BLOCKING (int, pthread_mutex_lock, (pthread_mutex_t* m), (m), noexcept)
QUORVANE_COUNT_BLOCKING (int, pthread_mutex_trylock, (pthread_mutex_t* m), (m), noexcept)
QUORVANE_COUNT_BLOCKING (int, pthread_cond_signal, (pthread_cond_t* c), (c), noexcept)
QUORVANE_COUNT_BLOCKING (int, pthread_cond_broadcast, (pthread_cond_t* c), (c), noexcept)
QUORVANE_COUNT_BLOCKING (int, pthread_cond_wait, (pthread_cond_t* c, pthread_mutex_t* m), (c, m), )
QUORVANE_COUNT_BLOCKING (int, pthread_cond_timedwait, (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t), (c, m, t), )
QUORVANE_COUNT_BLOCKING (int, pthread_rwlock_rdlock, (pthread_rwlock_t* l), (l), noexcept)
QUORVANE_COUNT_BLOCKING (int, pthread_rwlock_wrlock, (pthread_rwlock_t* l), (l), noexcept)
QUORVANE_COUNT_BLOCKING (int, sem_post, (sem_t* s), (s), noexcept)
QUORVANE_COUNT_BLOCKING (int, sem_wait, (sem_t* s), (s), )
QUORVANE_COUNT_BLOCKING (int, nanosleep, (const struct timespec* a, struct timespec* b), (a, b), )
QUORVANE_COUNT_BLOCKING (int, usleep, (useconds_t u), (u), )
QUORVANE_COUNT_BLOCKING (ssize_t, write, (int fd, const void* data, size_t n), (fd, data, n), )
QUORVANE_COUNT_BLOCKING (ssize_t, read, (int fd, void* data, size_t n), (fd, data, n), )

#undef QUORVANE_COUNT_BLOCKING
}
