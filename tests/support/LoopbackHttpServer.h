/*
 * Serves one connection at a time on a background thread that the constructor starts once the port
 * is known. Each connection is accepted, its head read and recorded, and its socket given to the
 * handler, then closed. The waits in the server's own loops poll in 20 ms steps, so they soon
 * notice the stop flag or the deadline. The test's thread shares the stop flag and the
 * mutex-guarded request list with it.
 */
#pragma once
// A small HTTP server on 127.0.0.1 for tests: it takes a bounded number of connections within a
// time limit, records each request's head, lets the test's handler write the reply, and stops by
// itself (or when the object goes).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class LoopbackHttpServer {
public:
    struct Request {
        std::string head;   // request line and headers, up to the blank line
        std::string target; // the request line's target ("/path?query")
    };
    // Writes the reply to `fd`; returns false to keep the connection open without answering
    // until the client gives up (or the server stops).
    using Handler = std::function<bool(int fd, const Request&)>;

    // `limit` runs from construction and covers the server's whole life, not each connection.
    explicit LoopbackHttpServer(Handler handler, int maxConnections = 4,
                                std::chrono::milliseconds limit = std::chrono::seconds(20))
        : m_handler(std::move(handler)), m_nMaxConnections(maxConnections),
          m_deadline(std::chrono::steady_clock::now() + limit) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The port in `addr` is still 0, so bind lets the system pick a free one and getsockname
        // reads it back.
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(m_listen, 8) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("loopback server: cannot listen");
        m_nPort = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~LoopbackHttpServer() {
        // The join also waits for a handler that is still running. The listening socket is closed
        // only afterwards, when the thread can no longer poll it.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int Port() const { return m_nPort; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_nPort); }
    std::vector<Request> Requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    static void Send(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client
            // that has gone into an error return instead of a SIGPIPE that would end the test
            // program.
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }
    // Each header line in `extra` must bring its own "\r\n", as in "Location: /b\r\n", since only
    // the blank line is added after it.
    static std::string Reply(int status, std::string_view body, std::string_view extra = {}) {
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n" + std::string(extra) +
               "\r\n" + std::string(body);
    }
    // A port where nothing listens.
    static int ClosedPort() {
        // With 0 connections allowed the thread ends at once. The port is read before `probe` is
        // destroyed, which closes its socket.
        LoopbackHttpServer probe([](int, const Request&) { return true; }, 0,
                                 std::chrono::milliseconds(0));
        return probe.Port();
    }

private:
    bool TimeLeft() const { return !m_stop && std::chrono::steady_clock::now() < m_deadline; }

    void Serve() {
        for (int served = 0; served < m_nMaxConnections && TimeLeft();) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // Only accepted connections count towards the maximum; poll timeouts do not.
            ++served;
            Request request;
            ReadHead(fd, request);
            {
                std::lock_guard lock(m_mutex);
                // Recorded before the handler runs, so a client that has its reply already finds
                // the request in Requests().
                m_requests.push_back(request);
            }
            if (!m_handler(fd, request))
                WaitForClose(fd);
            ::close(fd);
        }
    }

    // Reads until the blank line, the size bound, a closed connection or the end of the time. Body
    // bytes that arrive along with the headers stay in `head`.
    void ReadHead(int fd, Request& r) {
        char buf[4096];
        while (r.head.find("\r\n\r\n") == std::string::npos && r.head.size() < 65536 &&
               TimeLeft()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            r.head.append(buf, static_cast<size_t>(n));
        }
        const size_t sp1 = r.head.find(' ');
        const size_t sp2 = sp1 == std::string::npos ? sp1 : r.head.find(' ', sp1 + 1);
        // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, giving the 4 characters from 4,
        // "/a?b". Without two spaces the target stays empty.
        if (sp2 != std::string::npos)
            r.target = r.head.substr(sp1 + 1, sp2 - sp1 - 1);
    }

    void WaitForClose(int fd) {
        char buf[256];
        while (TimeLeft()) {
            pollfd p{fd, POLLIN, 0};
            // Bytes still arriving are read and dropped; a result of 0 or less means the client
            // has closed or failed.
            if (::poll(&p, 1, 20) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0)
                return;
        }
    }

    // Runs on the server's thread, so anything it captures must outlive this object.
    Handler m_handler;
    int m_nMaxConnections;
    std::chrono::steady_clock::time_point m_deadline;
    int m_listen = -1;
    int m_nPort = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::thread m_thread;
};
