#pragma once

// A relay between the program and the test server that cuts links at chosen moments, as a network or a
// server going away does: when the program sends a packet holding a chosen text, the link is cut either
// before the server gets it or once the server has answered it (the answer never reaches the program,
// so the server did the work and the program cannot know). While "away", new links are refused.
// Every thread it starts is joined by its destructor.

#include <QByteArray>
#include <QList>
#include <QString>

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class LinkCutter
{
public:
    enum class Cut { BeforeServer, AfterServer };

    explicit LinkCutter(int serverPort) : m_serverPort(serverPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listener, 64);
        socklen_t len = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~LinkCutter()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_acceptor.join();
        ::close(m_listener);
        // Joined without the lock: a relay may be asking for its cut right now.
        std::vector<std::thread> relays;
        {
            std::lock_guard lock(m_mutex);
            relays.swap(m_relays);
        }
        for (std::thread& t : relays)
            t.join();
        for (int fd : m_quiet)
            ::close(fd);
    }
    LinkCutter(const LinkCutter&) = delete;
    LinkCutter& operator=(const LinkCutter&) = delete;

    int port() const { return m_port; }
    // The next packets holding `text` cut their links, one cut per packet, in the order given.
    // With awayAfter, the relay goes away with the last cut (the server "went down" with it).
    void arm(const QByteArray& text, const QList<Cut>& cuts, bool awayAfter = false)
    {
        std::lock_guard lock(m_mutex);
        m_text = text;
        m_cuts = cuts;
        m_awayAfter = awayAfter;
    }
    int cutsMade() const { return m_made; }
    // Silent: a cut leaves the server's side of the link open and unread, as a network that went quiet
    // does (the server notices nothing).
    void setSilent(bool silent) { m_silent = silent; }
    // Cuts the links open now; new ones are made as before.
    void cutOpenLinks() { ++m_generation; }
    // Away: links are refused (and the links open now cut) until back.
    void setAway(bool away)
    {
        m_away = away;
        if (away)
            ++m_generation;
    }

private:
    void acceptLoop()
    {
        for (;;) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0 || m_stop) {
                if (client >= 0)
                    ::close(client);
                return;
            }
            if (m_away) {
                ::close(client);
                continue;
            }
            std::lock_guard lock(m_mutex);
            m_relays.emplace_back([this, client] { relay(client); });
        }
    }
    static bool sendAll(int fd, const char* data, ssize_t n)
    {
        while (n > 0) {
            const ssize_t w = ::send(fd, data, size_t(n), MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            data += w;
            n -= w;
        }
        return true;
    }
    // The cut this packet calls for, if any.
    bool cutFor(const QByteArray& packet, Cut* cut)
    {
        std::lock_guard lock(m_mutex);
        if (m_cuts.isEmpty() || m_text.isEmpty() || !packet.contains(m_text))
            return false;
        *cut = m_cuts.takeFirst();
        ++m_made;
        if (m_cuts.isEmpty() && m_awayAfter)
            m_away = true;
        return true;
    }
    void relay(int client)
    {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(quint16(m_serverPort));
        const int generation = m_generation;
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            char buf[65536];
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            while (!m_stop && generation == m_generation) {
                if (::poll(fds, 2, 50) <= 0)
                    continue;
                if (fds[0].revents) {
                    const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                    if (n <= 0)
                        break;
                    Cut cut;
                    if (cutFor(QByteArray::fromRawData(buf, int(n)), &cut)) {
                        if (cut == Cut::AfterServer && sendAll(server, buf, n)) {
                            pollfd answer{server, POLLIN, 0};
                            ::poll(&answer, 1, 60000); // the server's answer is read and dropped
                            ::recv(server, buf, sizeof buf, 0);
                        }
                        break;
                    }
                    if (!sendAll(server, buf, n))
                        break;
                }
                if (fds[1].revents) {
                    const ssize_t n = ::recv(server, buf, sizeof buf, 0);
                    if (n <= 0 || !sendAll(client, buf, n))
                        break;
                }
            }
        }
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
        if (m_silent) {
            std::lock_guard lock(m_mutex);
            m_quiet.push_back(server);
            return;
        }
        ::shutdown(server, SHUT_RDWR);
        ::close(server);
    }

    int m_serverPort;
    int m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_away{false};
    std::atomic<bool> m_silent{false};
    std::vector<int> m_quiet; // server sides of silent cuts, closed at the end
    std::atomic<int> m_generation{0};
    std::atomic<int> m_made{0};
    std::mutex m_mutex;
    QByteArray m_text;
    QList<Cut> m_cuts;
    bool m_awayAfter = false;
    std::thread m_acceptor;
    std::vector<std::thread> m_relays;
};
