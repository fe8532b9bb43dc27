#include "SingleInstance.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvane::platform
{
namespace
{
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t maxLaunchBytes = 1024 * 1024;
constexpr auto exchangeTimeout = std::chrono::seconds (3);
constexpr char acknowledgement = 'k';

bool isValidAppId (const juce::String& id)
{
    return id.isNotEmpty() && id.length() <= 64 && id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.")
        && ! id.startsWithChar ('.');
}

int millisecondsLeft (Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    return left > 0 ? static_cast<int> (left) : 0;
}

bool transfer (int fd, char* data, std::size_t size, bool reading, Clock::time_point deadline)
{
    std::size_t done = 0;
    while (done < size)
    {
        pollfd waitFor { fd, static_cast<short> (reading ? POLLIN : POLLOUT), 0 };
        const int ready = ::poll (&waitFor, 1, millisecondsLeft (deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const auto n = reading ? ::recv (fd, data + done, size - done, MSG_DONTWAIT)
                               : ::send (fd, data + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t> (n);
    }
    return true;
}

// A launch on the wire: the folder, then each argument, every one in UTF-8 and ended by a NUL,
// the one character that no path and no argument of a process can hold.
std::string encode (const Launch& launch)
{
    std::string text = launch.workingFolder.toStdString();
    text.push_back ('\0');
    for (const auto& argument : launch.arguments)
    {
        text += argument.toStdString();
        text.push_back ('\0');
    }
    return text;
}

std::optional<Launch> decode (const std::string& text)
{
    if (text.empty() || text.back() != '\0')
        return std::nullopt;

    std::vector<juce::String> fields;
    for (std::size_t start = 0; start < text.size();)
    {
        const auto end = text.find ('\0', start);
        fields.push_back (juce::String::fromUTF8 (text.data() + start, static_cast<int> (end - start)));
        start = end + 1;
    }
    Launch launch;
    launch.workingFolder = fields.front();
    for (std::size_t i = 1; i < fields.size(); ++i)
        launch.arguments.add (fields[i]);
    return launch;
}

bool socketAddressFor (const juce::File& path, sockaddr_un& address)
{
    const auto text = path.getFullPathName().toStdString();
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    if (text.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, text.c_str(), text.size());
    return true;
}
} // namespace

Launch Launch::ofThisProcess (const juce::StringArray& arguments)
{
    return { arguments, juce::File::getCurrentWorkingDirectory().getFullPathName() };
}

SingleInstance::SingleInstance (const juce::String& id) : appId (id) {}

SingleInstance::~SingleInstance()
{
    alive->store (false);
    if (wakeFd >= 0)
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write (wakeFd, &one, sizeof (one));
    }
    if (acceptor.joinable())
        acceptor.join();
    if (listenFd >= 0)
    {
        ::close (listenFd);
        runtimeFolder().getChildFile (appId + ".socket").deleteFile();
    }
    if (wakeFd >= 0)
        ::close (wakeFd);
    if (lockFd >= 0)
        ::close (lockFd);
}

juce::File SingleInstance::runtimeFolder()
{
    std::string folder;
    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
        folder = std::string (runtime) + "/quorvane";
    else
        folder = "/tmp/quorvane-" + std::to_string (::getuid());

    ::mkdir (folder.c_str(), 0700);
    struct stat info {};
    if (::lstat (folder.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return {};
    return juce::File (folder);
}

SingleInstance::Role SingleInstance::claim (const Launch& launch)
{
    if (! isValidAppId (appId))
    {
        error = "invalid application id";
        return Role::failed;
    }
    const auto folder = runtimeFolder();
    if (folder == juce::File())
    {
        error = "no private runtime folder";
        return Role::failed;
    }

    const auto lockPath = folder.getChildFile (appId + ".lock").getFullPathName();
    lockFd = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0)
    {
        error = juce::String ("lock file: ") + juce::String (std::strerror (errno));
        return Role::failed;
    }

    if (::flock (lockFd, LOCK_EX | LOCK_NB) == 0)
    {
        if (! listen())
            error = "another launch cannot hand over its arguments: " + error;
        return Role::primary;
    }

    ::close (lockFd);
    lockFd = -1;
    return handOver (launch) ? Role::handedOver : Role::failed;
}

bool SingleInstance::listen()
{
    const auto socketPath = runtimeFolder().getChildFile (appId + ".socket");
    sockaddr_un address {};
    if (! socketAddressFor (socketPath, address))
    {
        error = "socket path too long";
        return false;
    }

    // We hold the lock, so a socket file left there belongs to an instance that is gone.
    ::unlink (address.sun_path);
    listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto oldMask = ::umask (077);
    const bool bound = listenFd >= 0 && ::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    ::umask (oldMask);
    if (! bound || ::chmod (address.sun_path, 0600) != 0 || ::listen (listenFd, 8) != 0)
    {
        error = juce::String ("socket: ") + juce::String (std::strerror (errno));
        if (listenFd >= 0)
            ::close (listenFd);
        listenFd = -1;
        return false;
    }

    wakeFd = ::eventfd (0, EFD_CLOEXEC);
    acceptor = std::thread ([this] { acceptLoop(); });
    return true;
}

void SingleInstance::acceptLoop()
{
    while (alive->load())
    {
        pollfd waitFor[2] = { { listenFd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
        if (::poll (waitFor, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if ((waitFor[1].revents & POLLIN) != 0 || ! alive->load())
            return;
        if ((waitFor[0].revents & POLLIN) == 0)
            continue;

        const int connection = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;

        // Only our own user may hand us a launch.
        ucred peer {};
        socklen_t peerSize = sizeof (peer);
        const bool sameUser = ::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) == 0 && peer.uid == ::getuid();

        const auto deadline = Clock::now() + exchangeTimeout;
        std::uint32_t size = 0;
        std::string text;
        bool received = sameUser && transfer (connection, reinterpret_cast<char*> (&size), sizeof (size), true, deadline)
                     && size <= maxLaunchBytes;
        if (received)
        {
            text.resize (size);
            received = transfer (connection, text.data(), text.size(), true, deadline)
                    && juce::CharPointer_UTF8::isValidString (text.data(), static_cast<int> (text.size()));
        }
        // Unanswered, the sender reports that its launch was not taken.
        const auto launch = received ? decode (text) : std::nullopt;
        if (launch.has_value())
        {
            char ack = acknowledgement;
            transfer (connection, &ack, 1, false, deadline);
            deliver (*launch);
        }
        ::close (connection);
    }
}

void SingleInstance::deliver (const Launch& launch)
{
    std::lock_guard<std::mutex> lock (handlerMutex);
    if (handler == nullptr)
    {
        waiting.push_back (launch);
        return;
    }
    std::weak_ptr<std::atomic<bool>> stillAlive = alive;
    juce::MessageManager::callAsync ([stillAlive, target = handler, launch]
    {
        if (auto flag = stillAlive.lock(); flag != nullptr && flag->load())
            target (launch);
    });
}

void SingleInstance::setLaunchHandler (std::function<void (const Launch&)> newHandler)
{
    std::vector<Launch> earlier;
    {
        std::lock_guard<std::mutex> lock (handlerMutex);
        handler = std::move (newHandler);
        earlier.swap (waiting);
    }
    for (const auto& launch : earlier)
        deliver (launch);
}

bool SingleInstance::handOver (const Launch& launch)
{
    const auto text = encode (launch);
    if (text.size() > maxLaunchBytes)
    {
        error = "the arguments are too long to hand over";
        return false;
    }

    sockaddr_un address {};
    if (! socketAddressFor (runtimeFolder().getChildFile (appId + ".socket"), address))
    {
        error = "socket path too long";
        return false;
    }

    // The running instance may still be starting: give it a moment to listen.
    const auto deadline = Clock::now() + exchangeTimeout;
    int fd = -1;
    while (true)
    {
        fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
            break;
        const int code = errno;
        if (fd >= 0)
            ::close (fd);
        fd = -1;
        if ((code != ENOENT && code != ECONNREFUSED) || Clock::now() >= deadline)
        {
            error = juce::String ("the running instance does not answer: ") + juce::String (std::strerror (code));
            return false;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    auto size = static_cast<std::uint32_t> (text.size());
    char ack = 0;
    const bool done = transfer (fd, reinterpret_cast<char*> (&size), sizeof (size), false, deadline)
                   && transfer (fd, const_cast<char*> (text.data()), size, false, deadline)
                   && transfer (fd, &ack, 1, true, deadline) && ack == acknowledgement;
    ::close (fd);
    if (! done)
        error = "the running instance did not take the arguments";
    return done;
}
} // namespace quorvane::platform
