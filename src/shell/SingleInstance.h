#pragma once

#include <juce_core/juce_core.h>

/*  One running Vantrelo per user.

    Before JUCE starts, main() takes an exclusive flock on "instance.lock" in
    the user's private temporary folder (in our own config folder when no
    private folder can be had). The process that holds it listens on
    the local socket "instance.sock" beside it; a later start that finds the
    lock taken connects there, hands over its command line and exits. The
    running instance accepts such connections on the message thread, checks
    that the peer is the same user, reads a bounded amount and acts on none of
    it, as the application ignores another start's command line.

    Lock and sockets are close-on-exec, so scan children never hold them.
    Process-wide; claim() is called once from main(), the listener is started
    and stopped on the message thread.
*/
namespace vn
{
class SingleInstance
{
public:
    /** Tries to become the one instance that uses the given folder. */
    explicit SingleInstance (const juce::File& folder);

    /** Releases the lock and removes the socket when it was ours. */
    ~SingleInstance();

    /** True when this process holds the lock (or no lock could be made at
        all, in which case it runs without one). */
    bool isFirst() const noexcept                  { return first; }

    /** From a later start: sends the arguments (NUL-separated) to the
        running instance, waiting at most timeoutMs. False when nobody
        listened. */
    bool sendToRunningInstance (const juce::StringArray& arguments, int timeoutMs) const;

    /** Message thread: starts accepting other starts' connections. */
    void startListening();

    /** Message thread: stops accepting and closes open connections. */
    void stopListening();

    /** Connections accepted from this user and drained so far. */
    int getHandledConnectionCount() const noexcept { return handledConnections; }

    /** The most a connection may send; the rest is dropped with it. */
    static constexpr int maxMessageBytes = 65536;

private:
    void acceptConnection();
    void readConnection (int fd);
    void closeConnection (int fd);

    juce::File lockFile, socketFile;
    int lockFd = -1;
    int listenFd = -1;
    bool first = true;
    bool listening = false;
    int handledConnections = 0;
    std::map<int, int> connectionBytes;   // open connection -> bytes read so far

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SingleInstance)
};
}
