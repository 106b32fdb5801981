/* Preloaded into Wine's i386 processes where the kernel runs them through qemu's user-mode
 * emulator. That emulator takes MAP_FIXED_NOREPLACE for a hint and maps elsewhere; Wine keeps
 * such misplaced maps when they lie above 2 GB, then reserves that area again 64 KB at a time, and
 * a program's start costs 65,000 failing maps (over a minute). Here the flag means what the kernel
 * makes it mean: the map lands at the address asked for, or fails with EEXIST. No libc headers:
 * built with -m32 -nostdlib, so no 32-bit development files are needed. Built for x86_64 too,
 * empty, so that 64-bit programs started from those processes find a preload of their class. */
#if defined(__i386__)

typedef unsigned long size_t;
enum { kMapFixed = 0x10, kMapFixedNoreplace = 0x100000, kEexist = 17, kEinval = 22 };
enum { kSysMunmap = 91, kSysMmap2 = 192 };

extern int* __errno_location(void);

static long SysMmap2(long addr, long len, long prot, long flags, long fd, long pageOffset) {
    long r;
    /* The sixth argument goes in ebp, which the compiler may use itself: saved around the call. */
    __asm__ volatile("push %%ebp\n\tmov %%eax, %%ebp\n\tmov %[nr], %%eax\n\tint $0x80\n\tpop %%ebp"
                     : "=a"(r)
                     : "a"(pageOffset), "b"(addr), "c"(len), "d"(prot), "S"(flags), "D"(fd),
                       [nr] "i"(kSysMmap2)
                     : "memory");
    return r;
}

static void SysMunmap(long addr, long len) {
    long r;
    __asm__ volatile("int $0x80" : "=a"(r) : "a"(kSysMunmap), "b"(addr), "c"(len) : "memory");
}

static void* Map(void* addr, size_t len, int prot, int flags, int fd, unsigned long long offset) {
    if (offset & 0xfff) {  // mmap2 counts pages: an offset inside a page is refused, as by libc
        *__errno_location() = kEinval;
        return (void*)-1;
    }
    const long r = SysMmap2((long)addr, (long)len, prot, flags & ~kMapFixedNoreplace, fd,
                            (long)(offset >> 12));
    if ((unsigned long)r > -4096UL) {
        *__errno_location() = (int)-r;
        return (void*)-1;
    }
    if ((flags & kMapFixedNoreplace) && !(flags & kMapFixed) && (void*)r != addr) {
        SysMunmap(r, (long)len);
        *__errno_location() = kEexist;
        return (void*)-1;
    }
    return (void*)r;
}

void* mmap(void* addr, size_t len, int prot, int flags, int fd, long offset) {
    return Map(addr, len, prot, flags, fd, (unsigned long)offset);
}

void* mmap64(void* addr, size_t len, int prot, int flags, int fd, long long offset) {
    return Map(addr, len, prot, flags, fd, (unsigned long long)offset);
}

#else
void huevanta_map_noreplace_other_class(void) {}
#endif
