/*
 * Reports fatal signals and uncaught exceptions using only fixed storage and raw writes.
 * installCrashHandler copies the dump path into one of two fixed buffers. Its first call also
 * makes the probe pipe, warms up backtrace, registers the alternate stack, sets one sigaction for
 * every handled signal and sets the terminate handler. On a signal, crashHandler captures the
 * backtrace, rebuilds the module table from /proc/self/maps, and writes a crash section to the
 * log. It then writes the dump file through writeDumpFile and re-raises the signal. getSystemInfo
 * and getExecutableLine build ordinary strings for the log header, outside the crash path.
 */
#include "app/CrashHandler.h"

#include "app/Log.h"
#include "app/PathLimit.h"
#include "app/RawText.h"
#include "app/RegularFileInput.h"
#include "app/UserFolders.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

namespace vn
{
namespace
{
//==============================================================================
// Everything below is fixed storage: the crash path must not allocate.

constexpr int handledSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT };

// Set by the first installCrashHandler; the exchange lets only that call do the one-time setup.
std::atomic<bool> installed { false };
// Thread id of the first installing thread; a crash on any other thread is reported as "other".
pid_t mainThreadId = 0;

// The dump path, swapped whole so the handler never sees half a path.
char dumpPaths[2][1024] = {};
// Index into dumpPaths of the path the handler reads; -1 until the first install, so a crash
// before then writes no dump.
std::atomic<int> currentDumpPath { -1 };

// Given to sigaltstack; with SA_ONSTACK the handler still has room when the crashing thread's own
// stack is exhausted.
alignas (16) char alternateStack[256 * 1024];

constexpr int maxFrames = 64;
// Filled by backtrace in the handler; numFrames tells how many of the 64 slots hold addresses.
void* frames[maxFrames];
int numFrames = 0;

/** One file mapped into the process, from /proc/self/maps: the address
    range its mappings cover and the address its file offset 0 sits at. */
struct Module
{
    // start and end cover consecutive lines naming the same file, end exclusive; base is start
    // minus the first line's file offset, so address - base is an offset into the file.
    uintptr_t start, end, base;
    // Where the path sits in namePool and its byte length; the copy there ends with a NUL.
    int nameStart, nameLength;
};

// Filled by readModuleTable; once the table or the pool is full, later files are dropped, never
// cut short.
constexpr int maxModules = 4096;
Module modules[maxModules];
int numModules = 0;
char namePool[512 * 1024];
int namePoolUsed = 0;

// A non-blocking pipe made at install: writing one byte from an address
// into it tells, without touching the address, whether it can be read.
int probePipe[2] = { -1, -1 };

// The kernel thread id, which differs per thread (getpid does not), read by a raw syscall.
pid_t currentThreadId() noexcept { return (pid_t) ::syscall (SYS_gettid); }

// write copies the byte inside the kernel, so an unmapped address makes it fail instead of raising
// a signal; no pipe or a full pipe also gives false.
bool isReadable (uintptr_t address) noexcept
{
    if (probePipe[1] < 0 || ::write (probePipe[1], reinterpret_cast<const void*> (address), 1) != 1)
        return false;

    // The probed byte is read back at once so the pipe never fills up.
    char drained;
    (void) ::read (probePipe[0], &drained, 1);
    return true;
}

//==============================================================================
bool parseHex (const char*& p, uintptr_t& value) noexcept
{
    // Accumulates hex digits of either case, leaving p on the first non-digit: "7f3a-..." gives
    // 0x7f3a with p on '-'; false when no digit was read.
    value = 0;
    const char* start = p;

    for (;; ++p)
    {
        const char c = *p;
        int digit;
        if (c >= '0' && c <= '9')      digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        value = (value << 4) | (uintptr_t) digit;
    }

    return p != start;
}

void skipField (const char*& p) noexcept
{
    // Moves past the current field, then past the spaces after it, and stops at a NUL.
    while (*p != 0 && *p != ' ')
        ++p;
    while (*p == ' ')
        ++p;
}

/** One line of /proc/self/maps: "start-end perms offset dev inode   path". */
void addMapping (const char* line) noexcept
{
    uintptr_t start, end, offset;
    const char* p = line;

    // The line must begin "start-end" with both numbers present; any other line is ignored.
    if (! parseHex (p, start) || *p++ != '-' || ! parseHex (p, end))
        return;

    // Skips the single space after end; permissions follow.
    ++p;
    skipField (p); // permissions
    if (! parseHex (p, offset))
        return;

    // Skips the single space after the offset.
    ++p;
    skipField (p); // device
    skipField (p); // inode

    // Only a path field beginning with '/' names a file.
    if (*p != '/')
        return; // anonymous memory, the stack, [vdso] and the like

    const int length = (int) raw::length (p);

    // Consecutive lines for the same file merge into one module whose end grows, keeping the first
    // line's start and base. A file that appears again after another file becomes a second entry.
    if (numModules > 0)
    {
        auto& last = modules[numModules - 1];
        if (last.nameLength == length && std::memcmp (namePool + last.nameStart, p, (size_t) length) == 0)
        {
            last.end = end;
            return;
        }
    }

    // The +1 is room for the NUL.
    if (numModules == maxModules || namePoolUsed + length + 1 > (int) sizeof (namePool))
        return;

    std::memcpy (namePool + namePoolUsed, p, (size_t) length);
    namePool[namePoolUsed + length] = 0;
    // base = start - offset: a line "7f10003000-7f10008000" at offset 2000 gives base 7f10001000.
    modules[numModules++] = { start, end, start - offset, namePoolUsed, length };
    namePoolUsed += length + 1;
}

/** Reads the module list with open/read only (dladdr may take the loader's
    lock, which a crash inside a plug-in's loading can be holding). */
void readModuleTable() noexcept
{
    // Rebuilt at each crash, so the table shows what is mapped at that moment.
    numModules = 0;
    namePoolUsed = 0;

    const int fd = ::open ("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;

    // Static, so these 24 KiB take no room on the alternate signal stack.
    static char chunk[16384];
    static char line[8192];
    int lineLength = 0;

    for (;;)
    {
        const auto n = ::read (fd, chunk, sizeof (chunk));
        // A read cut short by a signal is retried; an error or end of file ends the loop.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;

        // Lines are gathered across chunk boundaries. A longer line keeps only its first 8191
        // bytes, and a last line without a newline is never added.
        for (ssize_t i = 0; i < n; ++i)
        {
            if (chunk[i] == '\n')
            {
                line[lineLength] = 0;
                addMapping (line);
                lineLength = 0;
            }
            else if (lineLength < (int) sizeof (line) - 1)
            {
                line[lineLength++] = chunk[i];
            }
        }
    }

    ::close (fd);
}

const Module* findModule (uintptr_t address) noexcept
{
    // Linear search returning the first module whose [start, end) holds the address, or null.
    for (int i = 0; i < numModules; ++i)
        if (address >= modules[i].start && address < modules[i].end)
            return modules + i;

    return nullptr;
}

const char* modulePath (const Module& m) noexcept { return namePool + m.nameStart; }

const char* moduleFileName (const Module& m) noexcept
{
    // Returns the text after the last '/' or '\\' as a pointer into the pool.
    const char* path = modulePath (m);
    const char* name = path;
    for (const char* p = path; *p != 0; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

//==============================================================================
// The crashing thread's registers, where the architecture is known here.

#if defined (__x86_64__)
constexpr const char* registerNames[] = {
    "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "rdi", "rsi", "rbp", "rbx",
    "rdx", "rax", "rcx", "rsp", "rip", "eflags", "csgsfs", "err", "trapno", "oldmask", "cr2"
};
// Ties the name table to the count of saved registers, so both are indexed by the same i.
static_assert (std::size (registerNames) == NGREG);

// Both read from the registers the kernel saved in the ucontext when the signal arrived.
uintptr_t programCounter (const ucontext_t* c) noexcept { return (uintptr_t) c->uc_mcontext.gregs[REG_RIP]; }
uintptr_t stackPointer (const ucontext_t* c) noexcept   { return (uintptr_t) c->uc_mcontext.gregs[REG_RSP]; }

/** 1 when the fault was a write, 0 a read, -1 unknown (not a page fault). */
int faultWasWrite (const ucontext_t* c) noexcept
{
    // Only trap number 14 is taken as a page fault; in its error code, the bit with value 2 set
    // means the access was a write.
    if (c->uc_mcontext.gregs[REG_TRAPNO] != 14)
        return -1;
    return (c->uc_mcontext.gregs[REG_ERR] & 2) != 0 ? 1 : 0;
}

void writeRegisters (int fd, const ucontext_t* c) noexcept
{
    // One "name value" line per saved register, in gregs order.
    for (int i = 0; i < NGREG; ++i)
    {
        raw::writeText (fd, registerNames[i]);
        raw::writeText (fd, " ");
        raw::writeHex (fd, (uint64_t) c->uc_mcontext.gregs[i]);
        raw::writeText (fd, "\n");
    }
}
#elif defined (__aarch64__)
uintptr_t programCounter (const ucontext_t* c) noexcept { return (uintptr_t) c->uc_mcontext.pc; }
uintptr_t stackPointer (const ucontext_t* c) noexcept   { return (uintptr_t) c->uc_mcontext.sp; }
int faultWasWrite (const ucontext_t*) noexcept          { return -1; }

void writeRegisters (int fd, const ucontext_t* c) noexcept
{
    // x0 to x30, then sp, pc and pstate, each on its own line.
    for (int i = 0; i < 31; ++i)
    {
        raw::writeText (fd, "x");
        raw::writeDecimal (fd, i);
        raw::writeText (fd, " ");
        raw::writeHex (fd, c->uc_mcontext.regs[i]);
        raw::writeText (fd, "\n");
    }
    raw::writeText (fd, "sp ");     raw::writeHex (fd, c->uc_mcontext.sp);     raw::writeText (fd, "\n");
    raw::writeText (fd, "pc ");     raw::writeHex (fd, c->uc_mcontext.pc);     raw::writeText (fd, "\n");
    raw::writeText (fd, "pstate "); raw::writeHex (fd, c->uc_mcontext.pstate); raw::writeText (fd, "\n");
}
#else
// Here sp is 0, which turns off the stack overflow test and the stack memory section of the dump.
uintptr_t programCounter (const ucontext_t*) noexcept { return 0; }
uintptr_t stackPointer (const ucontext_t*) noexcept   { return 0; }
int faultWasWrite (const ucontext_t*) noexcept        { return -1; }
void writeRegisters (int fd, const ucontext_t*) noexcept { raw::writeText (fd, "(not known on this architecture)\n"); }
#endif

//==============================================================================
/** A bad memory access right at the stack pointer is the stack running
    into its guard page. */
bool isStackOverflow (int signalNumber, const siginfo_t* info, uintptr_t sp) noexcept
{
    // Only a SIGSEGV with siginfo and a known stack pointer can count.
    if (signalNumber != SIGSEGV || info == nullptr || sp == 0)
        return false;

    const auto address = (uintptr_t) info->si_addr;
    // Within 64 KiB either side of sp. With sp 0x7ffe0000, a fault at 0x7ffdff80 counts, while a
    // null dereference does not.
    const uintptr_t reach = 64 * 1024;
    return address + reach >= sp && address <= sp + reach;
}

const char* crashName (int signalNumber, const siginfo_t* info, uintptr_t sp) noexcept
{
    // Adds "(stack overflow)" to a SIGSEGV that isStackOverflow accepts; every other signal gets
    // its getSignalName text.
    return isStackOverflow (signalNumber, info, sp) ? "SIGSEGV (stack overflow)" : getSignalName (signalNumber);
}

/** "  i  module  0xaddress  +0xoffset" or "  i  0xaddress"; for the log
    (fd < 0) or the dump. */
void writeFrameLine (int fd, int index, uintptr_t address) noexcept
{
    // With fd < 0 the text goes to the log through the raw log writers, otherwise to fd, so both
    // outputs share one layout.
    auto text = [fd] (const char* t) { if (fd < 0) writeRawText (t); else raw::writeText (fd, t); };
    auto hex  = [fd] (uint64_t v)    { if (fd < 0) writeRawHex (v);  else raw::writeHex (fd, v); };

    char number[24];
    text ("  ");
    text (raw::formatDecimal (number, index));
    text ("  ");

    // With a module: file name, absolute address and offset from that module's base. Without one:
    // only the address.
    if (const auto* m = findModule (address))
    {
        text (moduleFileName (*m));
        text ("  ");
        hex (address);
        text ("  +");
        hex (address - m->base);
    }
    else
    {
        hex (address);
    }

    text ("\n");
}

//==============================================================================
/** Our own dump, written with open/write only. The stack memory goes last
    and runs to the end of the file: write(2) stops with EFAULT at the first
    unreadable page, so the end of the stack needs no lookup. */
bool writeDumpFile (int fd, int signalNumber, const siginfo_t* info, const ucontext_t* context, bool onMainThread) noexcept
{
    // ok turns false at the first failed write and short-circuits every chained write after it.
    bool ok = raw::writeText (fd, "VANTRELO CRASH DUMP 1\n");
    // Without a context pc and sp are 0: the module line reads "(unknown)" unless a module covers
    // address 0, and no stack memory follows.
    const uintptr_t pc = context != nullptr ? programCounter (context) : 0;
    const uintptr_t sp = context != nullptr ? stackPointer (context) : 0;

    ok = ok && raw::writeText (fd, "Version: ") && raw::writeText (fd, appVersion)
            && raw::writeText (fd, "\nProcess: ") && raw::writeDecimal (fd, (int64_t) ::getpid())
            && raw::writeText (fd, "\nThread: ") && raw::writeDecimal (fd, (int64_t) currentThreadId())
            && raw::writeText (fd, onMainThread ? " main (user interface)" : " other")
            && raw::writeText (fd, "\nSignal: ") && raw::writeDecimal (fd, signalNumber)
            && raw::writeText (fd, " ") && raw::writeText (fd, crashName (signalNumber, info, sp))
            && raw::writeText (fd, "\nSignal code: ") && raw::writeDecimal (fd, info != nullptr ? info->si_code : 0)
            && raw::writeText (fd, "\n");

    // A signal raised by a process (abort, kill) has a sender, not an address.
    if (info != nullptr && info->si_code <= 0)
        ok = ok && raw::writeText (fd, "Sent by process: ") && raw::writeDecimal (fd, (int64_t) info->si_pid);
    else
        ok = ok && raw::writeText (fd, "Fault address: ") && raw::writeHex (fd, info != nullptr ? (uint64_t) (uintptr_t) info->si_addr : 0);

    // The instruction address, then the module holding it with its offset from that module's base.
    ok = ok && raw::writeText (fd, "\nInstruction: ") && raw::writeHex (fd, pc)
            && raw::writeText (fd, "\nCrashing module: ");

    if (const auto* m = findModule (pc))
        ok = ok && raw::writeText (fd, moduleFileName (*m)) && raw::writeText (fd, " +") && raw::writeHex (fd, pc - m->base);
    else
        ok = ok && raw::writeText (fd, "(unknown)");

    // writeRegisters and writeFrameLine return nothing, so ok reflects only the chained writes
    // around them.
    ok = ok && raw::writeText (fd, "\n\nRegisters:\n");
    if (context != nullptr)
        writeRegisters (fd, context);

    ok = ok && raw::writeText (fd, "\nCall stack:\n");
    for (int i = 0; i < numFrames; ++i)
        writeFrameLine (fd, i, (uintptr_t) frames[i]);

    // One line per module: start, end, base, full path.
    ok = ok && raw::writeText (fd, "\nModules:\n");
    for (int i = 0; i < numModules; ++i)
    {
        ok = ok && raw::writeHex (fd, modules[i].start) && raw::writeText (fd, " ")
                && raw::writeHex (fd, modules[i].end) && raw::writeText (fd, " ")
                && raw::writeHex (fd, modules[i].base) && raw::writeText (fd, " ")
                && raw::writeText (fd, modulePath (modules[i])) && raw::writeText (fd, "\n");
    }

    if (sp != 0)
    {
        // From below the red zone, page by page, at most 256 KiB. After a
        // stack overflow the stack pointer sits in the guard page: start at
        // the first readable page above it.
        const uintptr_t page = 4096;
        // 128 bytes below sp covers the area a leaf function may use below the stack pointer
        // without moving it.
        uintptr_t from = sp - 128;
        // Up to three times, steps to the next page boundary while the start is unreadable:
        // 0x7ffd0ff80 becomes 0x7ffd10000. After that it proceeds as is, and the first failing
        // write below ends the section.
        for (int skipped = 0; skipped < 3 && ! isReadable (from); ++skipped)
            from = (from / page + 1) * page;

        ok = ok && raw::writeText (fd, "\nStack memory from ") && raw::writeHex (fd, from) && raw::writeText (fd, ":\n");

        uintptr_t at = from;
        // At most 256 KiB are copied.
        const uintptr_t limit = from + 256 * 1024;

        while (ok && at < limit)
        {
            // Each write stops at the next page boundary so one call never spans into an unmapped
            // page. From 0x7ffd10080 the first write is 0xf80 bytes, then whole 4096-byte pages
            // follow.
            const uintptr_t next = (at / page + 1) * page;
            const auto n = ::write (fd, reinterpret_cast<const void*> (at), next - at);
            if (n <= 0)
                break; // EFAULT: the end of the readable stack
            at += (uintptr_t) n;
        }
    }

    return ok;
}

void writeCrashDump (int signalNumber, const siginfo_t* info, const ucontext_t* context, bool onMainThread) noexcept
{
    // Loaded once, so an installCrashHandler running meanwhile only touches the other buffer.
    const int which = currentDumpPath.load();
    // No install yet, or an empty path (no folder, or one too long), means no dump.
    if (which < 0 || dumpPaths[which][0] == 0)
        return;

    // O_TRUNC replaces any earlier dump; mode 0600 gives access to the owner only.
    const int fd = ::open (dumpPaths[which], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        writeRawText ("Crash dump: could not create the file\n");
        return;
    }

    const bool ok = writeDumpFile (fd, signalNumber, info, context, onMainThread);
    // A failed close also makes the log report the dump as failed.
    const bool closed = ::close (fd) == 0;

    if (ok && closed)
    {
        writeRawText ("Crash dump: ");
        writeRawText (crashDumpFileName);
        writeRawText ("\n");
    }
    else
    {
        writeRawText ("Crash dump: failed\n");
    }
}

//==============================================================================
void crashHandler (int signalNumber, siginfo_t* info, void* contextPointer)
{
    // The handler's own calls change errno; it is restored before raise.
    const int savedErrno = errno;
    const auto* context = static_cast<const ucontext_t*> (contextPointer);
    const bool onMainThread = currentThreadId() == mainThreadId;

    // backtrace was loaded at install, so this call loads nothing inside the handler.
    numFrames = ::backtrace (frames, maxFrames);
    // Read at crash time, so libraries loaded since start appear at their current addresses.
    readModuleTable();

    const uintptr_t pc = context != nullptr ? programCounter (context) : 0;
    const uintptr_t sp = context != nullptr ? stackPointer (context) : 0;

    writeRawText ("\n=== CRASH ===\n");
    writeRawText ("Signal: ");
    writeRawText (crashName (signalNumber, info, sp));
    writeRawText (" (");
    writeRawDecimal (signalNumber);
    writeRawText (") at ");
    writeRawHex (pc);

    // For memory faults, the faulting address follows the pc, and on x86-64 so does whether it was
    // a read or a write.
    if ((signalNumber == SIGSEGV || signalNumber == SIGBUS) && info != nullptr)
    {
        const int write = context != nullptr ? faultWasWrite (context) : -1;
        writeRawText (write == 1 ? ", writing " : write == 0 ? ", reading " : ", accessing ");
        writeRawHex ((juce::uint64) (uintptr_t) info->si_addr);
    }

    writeRawText ("\nThread: ");
    writeRawText (onMainThread ? "main (user interface)" : "other");
    writeRawText ("\n");

    // Both buffers are kept current by the log's loading marks; an empty string means nothing of
    // that kind is loading.
    if (const char* loading = getCurrentLoadingNames(); loading[0] != 0)
    {
        writeRawText ("Loading plugin: ");
        writeRawText (loading);
        writeRawText ("\n");
    }
    if (const char* songs = getCurrentLoadingSongs(); songs[0] != 0)
    {
        writeRawText ("Loading song: ");
        writeRawText (songs);
        writeRawText ("\n");
    }

    writeRawText ("Call stack:\n");
    for (int i = 0; i < numFrames; ++i)
        writeFrameLine (-1, i, (uintptr_t) frames[i]);

    // The dump comes after the log section, so the log shows the crash even when no dump can be
    // made.
    writeCrashDump (signalNumber, info, context, onMainThread);
    writeRawText ("=== END ===\n");

    // SA_RESETHAND restored the default action. The signal stays blocked
    // until this handler returns, then ends the process as the system would
    // (a fault re-raised this way never re-runs the faulting instruction).
    errno = savedErrno;
    ::raise (signalNumber);
}

[[noreturn]] void onTerminate()
{
    writeRawText ("\n=== UNCAUGHT C++ EXCEPTION ===\n");

    // The active exception is rethrown only to read its text. When there is none, only the heading
    // and a newline are written.
    if (auto current = std::current_exception())
    {
        try
        {
            std::rethrow_exception (current);
        }
        catch (const std::exception& e)
        {
            writeRawText (e.what());
        }
        catch (...)
        {
            writeRawText ("(unknown type)");
        }
    }

    writeRawText ("\n");
    // abort raises SIGABRT, which, once installed, crashHandler reports with a call stack.
    std::abort();
}

//==============================================================================
juce::String localeField (bool region)
{
    // The first of these that is set decides, as for the C library.
    // A value that is not UTF-8 counts as unset (app/UserFolders.h).
    juce::String value;
    // LC_ALL, then LC_MESSAGES, then LANG; the first non-empty one is used.
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (value = environmentText (name); value.isNotEmpty())
            break;

    // Drops encoding and modifier: "de_AT.UTF-8@euro" becomes "de_AT", giving language "de" and
    // region "AT".
    const auto locale = value.upToFirstOccurrenceOf (".", false, false)
                            .upToFirstOccurrenceOf ("@", false, false);

    const auto language = locale.upToFirstOccurrenceOf ("_", false, false).toLowerCase();
    const auto country = locale.fromFirstOccurrenceOf ("_", false, false).toUpperCase();

    // "C" has no '_', so the region is empty and becomes US. Its language "c" is too short and
    // becomes en.
    if (region)
        return country.length() == 2 && country.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZ") ? country : "US";

    return language.length() >= 2 && language.length() <= 3 && language.containsOnly ("abcdefghijklmnopqrstuvwxyz") ? language : "en";
}

juce::String machineArchitecture()
{
    struct utsname u {};
    // uname's machine field, such as x86_64; "unknown" when uname fails or leaves it empty.
    if (::uname (&u) == 0 && u.machine[0] != 0)
        return u.machine;
    return "unknown";
}

juce::String systemName()
{
    auto name = juce::SystemStats::getOperatingSystemName();

    // Read as any file from outside: a small regular file, never waiting on
    // a FIFO; a byte that is not UTF-8 reads as U+FFFD, as in every String.
    juce::StringArray lines;
    juce::String why;
    // At most 64 KiB are read; a missing or unusable file leaves lines empty, so only JUCE's name
    // is returned.
    if (const auto data = readRegularFile (juce::File ("/etc/os-release"), 65536, why))
        lines.addLines (juce::String::fromUTF8 (static_cast<const char*> (data->getData()), (int) data->getSize()));
    // The first PRETTY_NAME whose trimmed, unquoted value is non-empty is added in parentheses.
    for (auto& line : lines)
        if (line.startsWith ("PRETTY_NAME="))
            if (const auto pretty = line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted(); pretty.isNotEmpty())
                return name + " (" + pretty + ")";

    return name;
}

// hex stays empty when no build id note is found; base is the executable's load address from
// dl_iterate_phdr.
struct BuildId
{
    juce::String hex;
    uintptr_t base = 0;
};

BuildId readExecutableBuildId()
{
    BuildId result;

    ::dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data) -> int
    {
        auto& out = *static_cast<BuildId*> (data);
        out.base = (uintptr_t) info->dlpi_addr;   // the first object is the executable

        for (int i = 0; i < info->dlpi_phnum; ++i)
        {
            const auto& ph = info->dlpi_phdr[i];
            if (ph.p_type != PT_NOTE)
                continue;

            auto* p = reinterpret_cast<const char*> (info->dlpi_addr + ph.p_vaddr);
            const auto* end = p + ph.p_memsz;

            while (p + sizeof (ElfW (Nhdr)) <= end)
            {
                const auto* note = reinterpret_cast<const ElfW (Nhdr)*> (p);
                const auto* name = p + sizeof (ElfW (Nhdr));
                // Name and descriptor are each padded to a multiple of 4: the 4-byte name "GNU"
                // with its NUL puts the descriptor 4 bytes past the header.
                const auto* desc = name + ((note->n_namesz + 3) & ~3u);

                // Only a build id note with the GNU name counts; every other note is stepped over.
                if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp (name, "GNU", 4) == 0)
                {
                    out.hex = juce::String::toHexString (desc, (int) note->n_descsz, 0);
                    return 1;
                }

                // Steps past the padded descriptor to the next note.
                p = desc + ((note->n_descsz + 3) & ~3u);
            }
        }

        return 1;
    }, &result);

    return result;
}
}

//==============================================================================
void installCrashHandler (const juce::File& logsFolder)
{
    // The new path goes into the buffer the handler is not reading.
    const auto path = logsFolder == juce::File() ? juce::String()
                                                 : logsFolder.getChildFile (crashDumpFileName).getFullPathName();
    // The new path goes into whichever buffer is not current, then one atomic store publishes it
    // whole. The first call, seeing -1, uses buffer 0.
    const int next = currentDumpPath.load() == 0 ? 1 : 0;
    const auto size = (size_t) pathByteCount (path);

    // Path plus NUL must fit in 1023 bytes: a path of 1023 bytes or more leaves the buffer empty,
    // which turns the dump off.
    if (path.isNotEmpty() && size < sizeof (dumpPaths[next]) - 1)
        std::memcpy (dumpPaths[next], path.toRawUTF8(), size + 1);
    else
        dumpPaths[next][0] = 0;

    currentDumpPath.store (next);

    // Later calls stop here, having only changed the dump path.
    if (installed.exchange (true))
        return;

    mainThreadId = currentThreadId();
    (void) ::pipe2 (probePipe, O_CLOEXEC | O_NONBLOCK);

    // backtrace loads the unwinder on its first call; do that now, not in
    // the handler.
    void* warmUp[2];
    (void) ::backtrace (warmUp, 2);

    // sigaltstack registers this stack for the calling thread only.
    stack_t stack {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof (alternateStack);
    stack.ss_flags = 0;
    ::sigaltstack (&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = crashHandler;
    // SA_SIGINFO supplies siginfo and the ucontext, and SA_ONSTACK runs on the alternate stack.
    // SA_RESETHAND restores the default action, so the handler's raise ends the process.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset (&action.sa_mask);

    // The same action for each of the six signals.
    for (int s : handledSignals)
        ::sigaction (s, &action, nullptr);

    std::set_terminate (onTerminate);
}

const char* getSignalName (int signalNumber) noexcept
{
    switch (signalNumber)
    {
        case SIGSEGV: return "SIGSEGV (bad memory access)";
        case SIGBUS:  return "SIGBUS (bad memory access)";
        case SIGILL:  return "SIGILL (illegal instruction)";
        case SIGFPE:  return "SIGFPE (arithmetic error)";
        case SIGTRAP: return "SIGTRAP (trap)";
        case SIGABRT: return "SIGABRT (abort)";
        default:      return "signal";
    }
}

juce::String getSystemInfo()
{
    juce::StringArray fields;
    fields.add (systemName());

    const auto device = (juce::SystemStats::getDeviceManufacturer() + " " + juce::SystemStats::getDeviceDescription()).trim();
    if (device.isNotEmpty())
        fields.add (device);

    fields.add (juce::SystemStats::getCpuModel().trim());
    fields.add (machineArchitecture());
    // Adding 1 then dividing rounds down to whole GB: 16383 MB gives 16 GB, 8000 MB gives 7.
    fields.add (juce::String ((juce::SystemStats::getMemorySizeInMegabytes() + 1) / 1024) + " GB");
    // Language then region, as "en-US".
    fields.add (localeField (false) + "-" + localeField (true));

    return fields.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));
}

juce::String getExecutableLine()
{
    const auto id = readExecutableBuildId();
    char address[24];
    // With no build id the line says so; the load address is still given.
    return "Binary " + machineArchitecture() + " " + (id.hex.isNotEmpty() ? id.hex : juce::String ("(no build id)"))
           + " loaded at " + raw::formatShortHex (address, id.base);
}
}
