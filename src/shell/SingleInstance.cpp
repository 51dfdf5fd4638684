#include "shell/SingleInstance.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vn
{
namespace
{
bool makeSocketAddress (const juce::File& file, sockaddr_un& address)
{
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;

    const auto path = file.getFullPathName().toStdString();
    if (path.empty() || path.size() >= sizeof (address.sun_path))
        return false;

    std::memcpy (address.sun_path, path.data(), path.size());
    return true;
}

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::send (fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t) n;
    }
    return true;
}
}

//==============================================================================
SingleInstance::SingleInstance (const juce::File& folder)
{
    // Without a private folder there is nowhere safe for the lock: run
    // without one rather than not at all.
    if (folder == juce::File())
        return;

    lockFile = folder.getChildFile ("instance.lock");
    socketFile = folder.getChildFile ("instance.sock");

    lockFd = ::open (lockFile.getFullPathName().toRawUTF8(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0)
        return;

    int result;
    do { result = ::flock (lockFd, LOCK_EX | LOCK_NB); } while (result != 0 && errno == EINTR);

    if (result != 0)
    {
        first = (errno != EWOULDBLOCK);
        ::close (lockFd);
        lockFd = -1;
        return;
    }

    // We hold the lock, so a socket file still there was left by a run that
    // was killed: replace it.
    sockaddr_un address;
    if (! makeSocketAddress (socketFile, address))
        return;

    ::unlink (address.sun_path);
    listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (listenFd >= 0
        && (::bind (listenFd, (const sockaddr*) &address, sizeof (address)) != 0
            || ::listen (listenFd, 8) != 0))
    {
        ::close (listenFd);
        listenFd = -1;
    }
}

SingleInstance::~SingleInstance()
{
    stopListening();

    if (listenFd >= 0)
    {
        ::close (listenFd);
        ::unlink (socketFile.getFullPathName().toRawUTF8());
    }

    // The lock file stays: removing it would let a start that opened it a
    // moment ago lock a file that no longer has a name.
    if (lockFd >= 0)
        ::close (lockFd);
}

bool SingleInstance::sendToRunningInstance (const juce::StringArray& arguments, int timeoutMs) const
{
    sockaddr_un address;
    if (socketFile == juce::File() || ! makeSocketAddress (socketFile, address))
        return false;

    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;

    timeval timeout { timeoutMs / 1000, (timeoutMs % 1000) * 1000 };
    ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));

    bool sent = false;
    if (::connect (fd, (const sockaddr*) &address, sizeof (address)) == 0)
    {
        juce::MemoryBlock message;
        for (auto& argument : arguments)
        {
            message.append (argument.toRawUTF8(), argument.getNumBytesAsUTF8());
            message.append ("", 1);
        }

        const auto size = juce::jmin (message.getSize(), (size_t) maxMessageBytes);
        sent = writeAll (fd, (const char*) message.getData(), size);
    }

    ::close (fd);
    return sent;
}

//==============================================================================
void SingleInstance::startListening()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (listening || listenFd < 0)
        return;

    listening = true;
    juce::LinuxEventLoop::registerFdCallback (listenFd, [this] (int) { acceptConnection(); });
}

void SingleInstance::stopListening()
{
    if (! listening)
        return;

    listening = false;
    juce::LinuxEventLoop::unregisterFdCallback (listenFd);

    while (! connectionBytes.empty())
        closeConnection (connectionBytes.begin()->first);
}

void SingleInstance::acceptConnection()
{
    for (;;)
    {
        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;

        // The folder is ours alone, but the socket is still outside input:
        // only this user's processes may talk to us, and only a few at once.
        ucred peer {};
        socklen_t size = sizeof (peer);
        const bool sameUser = ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
                              && peer.uid == ::getuid();

        if (! sameUser || connectionBytes.size() >= 4)
        {
            ::close (fd);
            continue;
        }

        connectionBytes[fd] = 0;
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int readyFd) { readConnection (readyFd); });
    }
}

void SingleInstance::readConnection (int fd)
{
    auto it = connectionBytes.find (fd);
    if (it == connectionBytes.end())
        return;

    // The other start's command line is read and dropped: the running
    // instance acts on none of it.
    char buffer[4096];
    for (;;)
    {
        const auto n = ::read (fd, buffer, sizeof (buffer));

        if (n > 0)
        {
            it->second += (int) n;
            if (it->second > maxMessageBytes)
                break;
            continue;
        }

        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;

        ++handledConnections;   // end of the message
        break;
    }

    closeConnection (fd);
}

void SingleInstance::closeConnection (int fd)
{
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    connectionBytes.erase (fd);
    ::close (fd);
}
}
