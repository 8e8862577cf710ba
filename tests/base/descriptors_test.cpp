#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantle {
// The close_range-less fallback of descriptors_linux.cpp.
bool mark_listed_descriptors_cloexec_from(int first);
}  // namespace vantle

// On kernels without close_range, a descriptor numbered beyond any fixed
// bound must not leak into the node either.
TEST(descriptors, the_fallback_reaches_descriptors_of_any_number) {
    const pid_t child = ::fork();
    if (child == 0) {
        // As high as this machine lets a process go.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? (1 << 20) : limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
        const int wanted = static_cast<int>(limit.rlim_cur) - 1;
        const int high = ::dup2(1, wanted);
        const int low = ::dup(1);
        if (high != wanted || low < 0) ::_exit(3);
        if (!vantle::mark_listed_descriptors_cloexec_from(3)) ::_exit(4);
        const bool marked = (::fcntl(high, F_GETFD) & FD_CLOEXEC) && (::fcntl(low, F_GETFD) & FD_CLOEXEC);
        const bool kept = !(::fcntl(1, F_GETFD) & FD_CLOEXEC);
        ::_exit(marked && kept ? 0 : 5);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
