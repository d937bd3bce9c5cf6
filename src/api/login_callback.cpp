// The browser road. The listener serves exactly one connection and reads it
// with one receive: the identity provider's redirect is a single small GET,
// and a listener that lingers would only widen the window for anyone else on
// the machine to talk to it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "api/login.hpp"
#include "api/open_url.hpp"
#include "api/request.hpp"
#include "util/file_descriptor.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

constexpr size_t k_receive_buffer = 8192;

Result<int, std::string> bind_loopback() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Err{os_error_description(errno)};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0) {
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

std::string sign_in_url(const std::string& api_base, int port,
                        const std::optional<std::string>& email) {
    const std::string callback = "http://127.0.0.1:" + std::to_string(port) + "/callback";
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

CallbackQuery parse_callback_request(std::string_view received) {
    const std::string text = lossy_utf8(received);
    std::string_view line(text);
    const size_t newline = line.find('\n');
    if (newline != std::string_view::npos) {
        line = line.substr(0, newline);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    const std::string target = second_word(line);
    CallbackQuery query;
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

    const std::string url = sign_in_url(api_base, port.value(), email);
    say(ctx.json, "Opening your browser to sign in…");
    say(ctx.json, "If it doesn't open, visit:");
    say(ctx.json, "  " + url);
    say(ctx.json, "");
    open_in_browser(url);

    int accepted = -1;
    do {
        accepted = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    } while (accepted < 0 && errno == EINTR);
    if (accepted < 0)
        return Err{make_error(ErrorKind::failure,
                              "callback accept failed: " + os_error_description(errno))};
    FileDescriptor connection(accepted);

    std::string received(k_receive_buffer, '\0');
    ssize_t n = -1;
    do {
        n = ::recv(connection.get(), received.data(), received.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return Err{
            make_error(ErrorKind::failure, "callback read failed: " + os_error_description(errno))};
    received.resize(static_cast<size_t>(n));

    const CallbackQuery query = parse_callback_request(received);
    send_all(connection.get(), callback_reply(query));
    connection.reset();
    listener.reset();

    if (query.error)
        return Err{
            make_error(ErrorKind::auth, "identity provider returned an error: " + *query.error)};
    if (!query.token || !query.refresh || !query.account)
        return Err{make_error(ErrorKind::auth, "login callback did not carry the expected tokens")};
    return finish_login(api_base, *query.token, *query.refresh, *query.account, ctx);
}

}  // namespace quarn
