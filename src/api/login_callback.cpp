// The browser road. The listener hands out a callback URL whose last path
// segment is a one-time secret, so only the platform's redirect (which
// carries that URL as given) can finish the login; any other local process
// that finds the port gets a 404. A real browser opens connections that send
// nothing, asks for /favicon.ico and may split its request over packets, so
// the listener serves its connections side by side in one poll loop: each is
// read up to the end of its header block (at most k_callback_request_limit
// bytes) within its own short time-out, and only a request on the exact
// callback path ends the wait. A connection that stays silent thus delays no
// other, and a flood of them is held to a fixed number, the oldest dropped.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <list>
#include <system_error>
#include <vector>

#include "api/login.hpp"
#include "api/open_url.hpp"
#include "api/request.hpp"
#include "util/file_descriptor.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

using Clock = std::chrono::steady_clock;

// A browser sends its request as soon as it has connected; a connection that
// stays silent this long is a speculative one (or a stranger's) and is closed.
constexpr std::chrono::milliseconds k_connection_read_time{2000};
// The most connections held at once: a browser opens a handful, and each
// holds a descriptor and up to k_callback_request_limit bytes.
constexpr size_t k_connection_limit = 32;
constexpr size_t k_secret_bytes = 16;
// Connections the system queues for us: a burst of them that overflowed the
// queue would be retried by their peers in waves for seconds, the browser's
// among them. Queued connections cost the program nothing.
constexpr int k_backlog = SOMAXCONN;
// Connections taken per round, fewer than k_connection_limit: one taken in a
// round is read in the next, before enough newer ones could push it out.
constexpr int k_accepts_per_round = 16;
constexpr char k_hex[] = "0123456789abcdef";

Result<int, std::string> bind_loopback() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Err{os_error_description(errno)};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, k_backlog) != 0) {
        const int error = errno;
        ::close(fd);
        return Err{os_error_description(error)};
    }
    return fd;
}

Result<int, std::string> local_port(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return Err{os_error_description(errno)};
    return static_cast<int>(ntohs(address.sin_port));
}

// 128 bits from the system's random source, as lower-case hex.
Result<std::string, std::string> one_time_secret() {
    unsigned char bytes[k_secret_bytes];
    if (::getentropy(bytes, sizeof bytes) != 0) return Err{os_error_description(errno)};
    std::string secret;
    for (unsigned char byte : bytes) {
        secret.push_back(k_hex[byte >> 4]);
        secret.push_back(k_hex[byte & 0x0F]);
    }
    return secret;
}

std::string sign_in_url(const std::string& api_base, int port, const std::string& callback_path,
                        const std::optional<std::string>& email) {
    const std::string callback = "http://127.0.0.1:" + std::to_string(port) + callback_path;
    std::string url = api_base + "/v1/auth/cli/hrd?return_to=" + urlencode(callback);
    if (email) url += "&login_hint=" + urlencode(*email);
    return url;
}

void send_all(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string second_word(std::string_view line) {
    const auto words = split_unicode_white_space(line);
    return words.size() < 2 ? std::string() : std::string(words[1]);
}

// The request target of the first line of `text` (lossy UTF-8).
std::string request_target(const std::string& text) {
    std::string_view line(text);
    const size_t newline = line.find('\n');
    if (newline != std::string_view::npos) {
        line = line.substr(0, newline);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    return second_word(line);
}

bool is_cut_request_line(std::string_view received) {
    return received.size() >= k_callback_request_limit &&
           received.substr(0, k_callback_request_limit).find('\n') == std::string_view::npos;
}

bool has_header_end(std::string_view received) {
    return received.find("\r\n\r\n") != std::string_view::npos ||
           received.find("\n\n") != std::string_view::npos;
}

// One connection whose request head is still arriving.
struct PendingConnection {
    explicit PendingConnection(int fd) : m_connection(fd) {}

    FileDescriptor m_connection;
    std::string m_received;
    Clock::time_point m_deadline = Clock::now() + k_connection_read_time;
};

enum class HeadState { arriving, complete, dropped };

// One receive on a connection that poll found ready. The head is complete at
// the end of its header block, at the size limit or at the peer's end of
// sending; the connection is dropped when the peer sent nothing before that
// end or the read failed.
HeadState receive_some(PendingConnection& pending) {
    char chunk[1024];
    const size_t room =
        std::min(sizeof chunk, k_callback_request_limit - pending.m_received.size());
    const ssize_t n = ::recv(pending.m_connection.get(), chunk, room, 0);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? HeadState::arriving
                                                                         : HeadState::dropped;
    if (n == 0) return pending.m_received.empty() ? HeadState::dropped : HeadState::complete;
    pending.m_received.append(chunk, static_cast<size_t>(n));
    const bool full = pending.m_received.size() >= k_callback_request_limit;
    return full || has_header_end(pending.m_received) ? HeadState::complete : HeadState::arriving;
}

std::string not_found_reply() {
    const std::string page = "Not found\n";
    return "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

// Sends the reply and closes our side first, so the browser reads the whole
// page rather than a reset.
void answer(FileDescriptor& connection, const std::string& reply) {
    send_all(connection.get(), reply);
    ::shutdown(connection.get(), SHUT_WR);
    connection.reset();
}

// The next connection waiting on the listener, none when no more waits.
Result<std::optional<int>, std::string> accept_connection(int listener) {
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) return std::optional<int>(fd);
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<int>();
        // A peer that gave up before we took its connection is no failure.
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
        return Err{os_error_description(errno)};
    }
}

// Takes what waits on the listener, up to k_accepts_per_round; when the
// limit is reached the oldest connection goes.
Result<Unit, std::string> accept_waiting(int listener, std::list<PendingConnection>& pending) {
    for (int taken = 0; taken < k_accepts_per_round; ++taken) {
        auto accepted = accept_connection(listener);
        if (!accepted) return Err{std::move(accepted).error()};
        if (!accepted.value()) break;
        if (pending.size() >= k_connection_limit) pending.pop_front();
        pending.emplace_back(*accepted.value());
    }
    return ok_unit;
}

// Connections are kept in the order they came, so the first has the earliest
// deadline; one that stayed silent past it is closed without an answer.
void drop_expired(std::list<PendingConnection>& pending) {
    const auto now = Clock::now();
    while (!pending.empty() && pending.front().m_deadline <= now) pending.pop_front();
}

// How long poll may wait: until the earliest deadline, or for ever.
int poll_time_out(const std::list<PendingConnection>& pending) {
    if (pending.empty()) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        pending.front().m_deadline - Clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0)) + 1;
}

// The listener first, then every pending connection in order.
std::vector<pollfd> watch_list(int listener, const std::list<PendingConnection>& pending) {
    std::vector<pollfd> watched{{listener, POLLIN, 0}};
    for (const auto& connection : pending)
        watched.push_back({connection.m_connection.get(), POLLIN, 0});
    return watched;
}

// Reads from every connection poll found ready, answers each head that is
// complete and closes it; the head of the callback once one asks for it.
std::optional<std::string> serve_ready(std::list<PendingConnection>& pending,
                                       const std::vector<pollfd>& watched,
                                       const std::string& callback_path) {
    auto connection = pending.begin();
    for (size_t i = 1; i < watched.size(); ++i) {
        auto current = connection++;
        if (watched[i].revents == 0) continue;
        const HeadState state = receive_some(*current);
        if (state == HeadState::arriving) continue;
        if (state == HeadState::complete) {
            std::string head = std::move(current->m_received);
            if (is_callback_request(head, callback_path)) {
                answer(current->m_connection, callback_reply(parse_callback_request(head)));
                return head;
            }
            answer(current->m_connection, not_found_reply());
        }
        pending.erase(current);
    }
    return std::nullopt;
}

CliError accept_failure(const std::string& description) {
    return make_error(ErrorKind::failure, "callback accept failed: " + description);
}

// Serves connections until one asks for the exact callback path; returns
// its request head after answering it.
Result<std::string> await_callback(int listener, const std::string& callback_path) {
    std::list<PendingConnection> pending;
    for (;;) {
        drop_expired(pending);
        std::vector<pollfd> watched = watch_list(listener, pending);
        if (::poll(watched.data(), watched.size(), poll_time_out(pending)) < 0) {
            if (errno == EINTR) continue;
            return Err{accept_failure(os_error_description(errno))};
        }
        if (auto head = serve_ready(pending, watched, callback_path)) return *std::move(head);
        if (watched[0].revents == 0) continue;
        auto accepted = accept_waiting(listener, pending);
        if (!accepted) return Err{accept_failure(accepted.error())};
    }
}

}  // namespace

std::string form_decode(std::string_view text) {
    std::string spaced(text);
    for (char& c : spaced)
        if (c == '+') c = ' ';
    std::string bytes;
    bytes.reserve(spaced.size());
    for (size_t i = 0; i < spaced.size(); ++i) {
        if (spaced[i] == '%' && i + 2 < spaced.size()) {
            const int high = hex_value(spaced[i + 1]);
            const int low = hex_value(spaced[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(spaced[i]);
    }
    return lossy_utf8(bytes);
}

bool is_callback_request(std::string_view received, std::string_view callback_path) {
    const std::string target = request_target(lossy_utf8(received));
    const std::string_view path = std::string_view(target).substr(0, target.find('?'));
    if (path.size() != callback_path.size()) return false;
    // Compared in constant time: the path carries the secret.
    unsigned char difference = 0;
    for (size_t i = 0; i < path.size(); ++i)
        difference |= static_cast<unsigned char>(path[i] ^ callback_path[i]);
    return difference == 0;
}

CallbackQuery parse_callback_request(std::string_view received) {
    CallbackQuery query;
    if (is_cut_request_line(received)) return query;
    const std::string target = request_target(lossy_utf8(received));
    const size_t mark = target.find('?');
    if (mark == std::string::npos) return query;
    std::string_view rest = std::string_view(target).substr(mark + 1);
    while (true) {
        const size_t amp = rest.find('&');
        const std::string_view piece = rest.substr(0, amp);
        const size_t eq = piece.find('=');
        if (eq != std::string_view::npos) {
            const std::string_view key = piece.substr(0, eq);
            std::string value = form_decode(piece.substr(eq + 1));
            if (key == "token") query.token = std::move(value);
            if (key == "error") query.error = std::move(value);
            if (key == "refresh") query.refresh = std::move(value);
            if (key == "account") query.account = std::move(value);
        }
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return query;
}

std::string callback_reply(const CallbackQuery& query) {
    const char* message = query.error   ? "Login failed. You can close this tab and try again."
                          : query.token ? "You're signed in to quarn. You can close this tab and "
                                          "return to the terminal."
                                        : "Unexpected callback. You can close this tab.";
    const std::string page =
        std::string("<!doctype html><meta charset=utf-8><title>quarn</title><body style=") +
        "\"font-family:system-ui;max-width:32rem;margin:4rem auto;text-align:center\"" +
        "><h2>quarn CLI</h2><p>" + message + "</p></body>";
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

Result<Unit> browser_login(const std::string& api_base, const std::optional<std::string>& email,
                           const RunCtx& ctx) {
    auto bound = bind_loopback();
    if (!bound)
        return Err{make_error(ErrorKind::failure, "cannot bind loopback: " + bound.error())};
    FileDescriptor listener(bound.value());
    auto port = local_port(listener.get());
    if (!port) return Err{make_error(ErrorKind::failure, port.error())};

    auto secret = one_time_secret();
    if (!secret)
        return Err{
            make_error(ErrorKind::failure, "cannot create the callback secret: " + secret.error())};
    const std::string callback_path = "/callback/" + secret.value();

    const std::string url = sign_in_url(api_base, port.value(), callback_path, email);
    say(ctx.json, "Opening your browser to sign in…");
    say(ctx.json, "If it doesn't open, visit:");
    say(ctx.json, "  " + url);
    say(ctx.json, "");
    // The user may need the URL while we wait, also when a pipe buffers it.
    std::fflush(stdout);
    open_in_browser(url);

    auto head = await_callback(listener.get(), callback_path);
    if (!head) return Err{std::move(head).error()};
    listener.reset();
    const CallbackQuery query = parse_callback_request(*head);

    if (query.error)
        return Err{
            make_error(ErrorKind::auth, "identity provider returned an error: " + *query.error)};
    if (!query.token || !query.refresh || !query.account)
        return Err{make_error(ErrorKind::auth, "login callback did not carry the expected tokens")};
    return finish_login(api_base, *query.token, *query.refresh, *query.account, ctx);
}

}  // namespace quarn
