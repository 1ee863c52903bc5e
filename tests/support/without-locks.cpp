// Runs a command on what is, to it, a file system without locks: every flock(2) fails with ENOLCK, as it does on an
// NFS mount whose lock service is not running. A seccomp filter, inherited across exec, answers the system call
// before any file system sees it; nothing else changes.
//
//   orven-test-without-locks COMMAND [ARGUMENTS...]
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#define ORVEN_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define ORVEN_AUDIT_ARCH AUDIT_ARCH_AARCH64
#else
#error "unknown architecture for the seccomp filter"
#endif

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: orven-test-without-locks COMMAND [ARGUMENTS...]\n");
        return 2;
    }

    sock_filter filter[] = {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, arch)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, ORVEN_AUDIT_ARCH, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOLCK & SECCOMP_RET_DATA)),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short> (sizeof (filter) / sizeof (filter[0])), filter};

    if (::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    {
        std::perror ("orven-test-without-locks: seccomp");
        return 125;
    }

    ::execvp (argv[1], argv + 1);
    std::perror ("orven-test-without-locks: exec");
    return 127;
}
