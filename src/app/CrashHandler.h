#pragma once

#include <juce_core/juce_core.h>

/*  The crash handler: when the process gets a fatal signal (bad memory
    access, bus error, illegal instruction, arithmetic error, trap, abort) on
    any thread, it writes a crash section into the run's log and our own dump
    file "Vantrelo-crash.dmp" beside it, then lets the signal end the process
    as the system would. An exception that nothing catches first writes its
    text through the terminate handler, then aborts.

    The handler runs on an alternate signal stack of the installing thread,
    so a stack overflow of the message thread is still reported. It uses
    only async-signal-safe calls (write, open, read, backtrace once loaded)
    and fixed buffers, because the heap or the log's lock may be unusable.

    Crash section in the log:
        === CRASH ===
        Signal: SIGSEGV (bad memory access) (11) at 0x..., writing 0x...
        Thread: main (user interface)
        Loading plugin: Maker: Name          (only while one is loading)
        Loading song: backing.wav            (only while one is decoded)
        Call stack:
          0  Vantrelo  0x...  +0x...
        Crash dump: Vantrelo-crash.dmp
        === END ===

    Dump file: text lines (signal, fault address, thread, crashing module,
    registers, call stack, module list from /proc/self/maps), then the line
    "Stack memory from 0x...:" followed by the raw bytes of the crashing
    thread's stack up to the end of the file.
*/
namespace vn
{
/** Installs the signal handlers, the alternate stack and the terminate
    handler on the first call (on the message thread: it becomes the "main"
    thread of crash sections); every call sets the folder the dump goes to.
    A folder whose dump path is 1023 bytes or longer gets no dump. */
void installCrashHandler (const juce::File& logsFolder);

/** The name of a fatal signal as the crash section shows it, for example
    "SIGSEGV (bad memory access)"; "signal" for one not handled here. */
const char* getSignalName (int signalNumber) noexcept;

/** One line describing the machine, fields joined with " · ": system name,
    device, processor, architecture, memory in GB, language-region. */
juce::String getSystemInfo();

/** "Binary " + architecture + " " + the executable's build id + " loaded at
    0x" + its load address. */
juce::String getExecutableLine();

/** The file name of the crash dump in the log folder. */
constexpr const char* crashDumpFileName = "Vantrelo-crash.dmp";
}
