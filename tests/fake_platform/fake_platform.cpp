// cpp-httplib serves; every method reaches one catch-all that records the
// request and looks the route up itself, so matching is on the raw path and
// an unscripted route gets the platform's JSON 404 rather than httplib's page.
//
// httplib has no way for a handler to drop its connection without answering;
// the fake finds the accepted socket by its peer port and shuts it down, so
// the client sees the connection close with no reply at all.
#include "fake_platform/fake_platform.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include <httplib.h>

namespace quarn::test {

// next counts the sequence replies already served and stops at the sequence size, so the last
// reply repeats; a set handler takes precedence over the sequence.
struct FakePlatform::Route {
    std::vector<Reply> sequence;  // empty when a handler answers
    size_t next = 0;
    Handler handler;
};

namespace {

// ASCII letter case is ignored, so "Content-Type" matches "content-type"; strings of different
// length never match.
bool ieq(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Port in host byte order for IPv4 and IPv6; any other family gives -1, which matches no port.
int port_of(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// The accepted connection whose ends are these two ports, or -1.
int find_connection(int local_port, int remote_port) {
    // Scans every descriptor from 3 up to the open-files limit, capped at 65536; F_GETFD fails on
    // a descriptor that is not open, and the listening socket fails getpeername, so only connected
    // sockets are compared on both ports.
    const int limit = static_cast<int>(std::min<long>(::sysconf(_SC_OPEN_MAX), 65536));
    for (int fd = 3; fd < limit; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0) continue;
        sockaddr_storage local{}, peer{};
        socklen_t local_len = sizeof local, peer_len = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
        if (port_of(local) == local_port && port_of(peer) == remote_port) return fd;
    }
    return -1;
}

// Shuts down the accepted connection whose ends are these two ports.
void shut_connection(int local_port, int remote_port) {
    const int fd = find_connection(local_port, remote_port);
    // shutdown, not close, so the descriptor stays open for httplib to close; a connection not
    // found is left alone.
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// Sends the bytes as they are; false once the client has hung up.
bool send_all(int fd, std::string_view bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE; any error or zero count
        // ends the sending.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The socket stays httplib's to close: a reset is made by disconnecting it
// (connect to AF_UNSPEC), which aborts the TCP connection without freeing the
// descriptor.
void end_connection(int fd, WireEnd end) {
    if (end == WireEnd::close) {
        ::shutdown(fd, SHUT_RDWR);
        return;
    }
    // SO_LINGER with a zero timeout makes the abort send a reset rather than an orderly close.
    const linger abort_now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_now, sizeof abort_now);
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    ::connect(fd, &unspecified, sizeof unspecified);
}

RecordedRequest record(const httplib::Request& req) {
    RecordedRequest recorded;
    recorded.method = req.method;
    recorded.target = req.target;
    // Path is the target up to '?', not decoded, so routes match percent-encoding as sent.
    recorded.path = req.target.substr(0, req.target.find('?'));
    for (const auto& [name, value] : req.headers) recorded.headers.emplace_back(name, value);
    recorded.body = req.body;
    return recorded;
}

// Only a Content-Type header in the reply overrides the JSON default; Reply::text adds text/plain.
std::string content_type_of(const Reply& reply) {
    for (const auto& [name, value] : reply.headers)
        if (ieq(name, "content-type")) return value;
    return "application/json";
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (ieq(key, name)) return value;
    return std::nullopt;
}

// Names are compared raw and the first match wins; a piece without '=' gives "". E.g. for
// "/a?x=1&y", query("y") is "", query("z") is nullopt.
std::optional<std::string> RecordedRequest::query(std::string_view name) const {
    const size_t mark = target.find('?');
    if (mark == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(target).substr(mark + 1);
    while (true) {
        const size_t amp = rest.find('&');
        std::string_view piece = rest.substr(0, amp);
        const size_t eq = piece.find('=');
        if (piece.substr(0, eq) == name)
            return std::string(eq == std::string_view::npos ? "" : piece.substr(eq + 1));
        if (amp == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(amp + 1);
    }
}

// No headers, so the served reply falls back to application/json.
Reply Reply::json(int status, const nlohmann::json& body) {
    Reply reply;
    reply.status = status;
    reply.body = body.dump();
    return reply;
}

Reply Reply::text(int status, std::string body) {
    Reply reply;
    reply.status = status;
    reply.headers.emplace_back("Content-Type", "text/plain");
    reply.body = std::move(body);
    return reply;
}

// Only close_connection is set; serve checks it before status or body, so both are ignored.
Reply Reply::drop() {
    Reply reply;
    reply.close_connection = true;
    return reply;
}

Reply Reply::wire_fault(std::string bytes, WireEnd end) {
    Reply reply;
    reply.wire = std::move(bytes);
    reply.wire_end = end;
    return reply;
}

// A trickle always ends with an orderly close.
Reply Reply::wire_trickle(std::string head, Trickle trickle) {
    Reply reply = wire_fault(std::move(head), WireEnd::close);
    reply.trickle = std::move(trickle);
    return reply;
}

void isolate_from_proxies() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
        ::unsetenv(name);
}

FakePlatform::FakePlatform(int port) : m_server(std::make_unique<httplib::Server>()) {
    isolate_from_proxies();
    // A client that hangs up mid-answer must not kill the test process.
    ::signal(SIGPIPE, SIG_IGN);

    // Order per request: record and look up the reply, wait its delay, then drop the connection,
    // send raw wire bytes, or build a normal httplib response, in that priority.
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        const RecordedRequest recorded = record(req);
        Reply reply = answer(recorded);
        // The wait is cut short once the destructor signals stopping.
        pause(reply.delay);
        if (reply.close_connection) {
            shut_connection(req.local_port, req.remote_port);
            return;
        }
        if (reply.wire) {
            send_wire(req.local_port, req.remote_port, reply);
            return;
        }
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            if (!ieq(name, "content-type")) res.set_header(name, value);
        const std::string type = content_type_of(reply);
        // Without a body delay an empty body sends no content at all.
        if (reply.body_delay.count() == 0) {
            if (!reply.body.empty()) res.set_content(reply.body, type);
            return;
        }
        // The body moves into a shared_ptr so the provider, which httplib calls after serve
        // returns, still owns it.
        auto body = std::make_shared<std::string>(std::move(reply.body));
        const auto body_delay = reply.body_delay;
        res.set_content_provider(
            body->size(), type,
            [this, body, body_delay](size_t offset, size_t length, httplib::DataSink& sink) {
                // The delay applies once, before the first chunk at offset 0.
                if (offset == 0) pause(body_delay);
                return sink.write(body->data() + offset, length);
            });
    };
    // ".*" catches every path, so answer does the real matching on the raw path.
    m_server->Get(".*", serve);
    m_server->Post(".*", serve);
    m_server->Put(".*", serve);
    m_server->Patch(".*", serve);
    m_server->Delete(".*", serve);
    m_server->Options(".*", serve);
    // httplib routes no CONNECT; the fake answers it as a proxy would.
    m_server->set_pre_routing_handler([serve](const httplib::Request& req, httplib::Response& res) {
        // A CONNECT target is an authority such as "host:443", which becomes the route's path.
        if (req.method != "CONNECT") return httplib::Server::HandlerResponse::Unhandled;
        serve(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });

    // bind_to_any_port returns the chosen port or a negative value; a fixed port becomes -1 when
    // binding fails.
    if (port == 0) {
        m_port = m_server->bind_to_any_port("127.0.0.1");
    } else {
        m_port = m_server->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (m_port <= 0) throw std::runtime_error("fake platform: cannot listen on 127.0.0.1");
    // The server listens on its own thread; the constructor spins until it runs, so a request
    // right after construction is served.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Stopping is set and signalled first so every pending pause wakes at once; only then is the
// server stopped and its thread joined.
FakePlatform::~FakePlatform() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopping_cv.notify_all();
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
}

std::string FakePlatform::base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void FakePlatform::on(const std::string& method, const std::string& path, Reply reply) {
    on(method, path, std::vector<Reply>{std::move(reply)});
}

void FakePlatform::on(const std::string& method, const std::string& path,
                      std::vector<Reply> sequence) {
    // answer indexes size() - 1, so an empty sequence is rejected here.
    if (sequence.empty()) throw std::invalid_argument("fake platform: empty reply sequence");
    auto route = std::make_shared<Route>();
    route->sequence = std::move(sequence);
    std::lock_guard lock(m_mutex);
    // Assigning replaces any earlier route for the pair; the new Route starts its sequence again
    // at 0.
    m_routes[{method, path}] = std::move(route);
}

void FakePlatform::on(const std::string& method, const std::string& path, Handler handler) {
    auto route = std::make_shared<Route>();
    route->handler = std::move(handler);
    std::lock_guard lock(m_mutex);
    m_routes[{method, path}] = std::move(route);
}

// A copy, so the caller reads a snapshot while the server keeps recording.
std::vector<RecordedRequest> FakePlatform::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<RecordedRequest> FakePlatform::requests_to(std::string_view method,
                                                       std::string_view path) const {
    std::vector<RecordedRequest> matching;
    std::lock_guard lock(m_mutex);
    for (const auto& request : m_requests)
        if (request.method == method && request.path == path) matching.push_back(request);
    return matching;
}

// Every request is recorded before lookup, unrouted ones included. A three-reply sequence answers
// requests with replies 0, 1, 2, 2, 2.
Reply FakePlatform::answer(const RecordedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        auto it = m_routes.find({request.method, request.path});
        // HEAD uses the GET route when it has none of its own.
        if (it == m_routes.end() && request.method == "HEAD")
            it = m_routes.find({"GET", request.path});
        if (it == m_routes.end()) return Reply::json(404, {{"detail", "no route"}});
        Route& route = *it->second;
        if (!route.handler) {
            const size_t index = std::min(route.next, route.sequence.size() - 1);
            if (route.next < route.sequence.size()) ++route.next;
            return route.sequence[index];
        }
        // The handler is copied out and called after the lock is released, so handlers may call on
        // or requests and several may run at once.
        handler = route.handler;
    }
    return handler(request);
}

bool FakePlatform::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    // A zero or negative duration does not wait but still reports whether the server is stopping.
    if (duration.count() > 0) m_stopping_cv.wait_for(lock, duration, [this] { return m_stopping; });
    return !m_stopping;
}

// Sends the wire fault's bytes and its trickle, then ends the connection.
void FakePlatform::send_wire(int local_port, int remote_port, const Reply& reply) {
    // A connection not found is skipped silently.
    const int fd = find_connection(local_port, remote_port);
    if (fd < 0) return;
    bool open = send_all(fd, *reply.wire);
    // The trickle stops once the destructor signals stopping or a send fails.
    for (int i = 0; open && i < reply.trickle.times; ++i)
        open = pause(reply.trickle.every) && send_all(fd, reply.trickle.piece);
    // The chosen end is applied even when the client has already hung up.
    end_connection(fd, reply.wire_end);
}

}  // namespace quarn::test
