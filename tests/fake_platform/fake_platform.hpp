// The fake platform every test talks to: a real HTTP server on 127.0.0.1 at a
// port the system chooses, serving on its own thread from construction to
// destruction, so quarn's real HTTP client (in-process or in the spawned
// binary) is exercised end to end without leaving the machine.
//
// A test scripts routes by method and path, and reads back what was sent:
//
//     FakePlatform fake;
//     fake.on("GET", "/v1/me", Reply::json(200, {{"username", "ada"}}));
//     fake.on("POST", "/v1/auth/cli/claim",
//             {Reply::json(202, {{"status", "pending"}}), Reply::json(500, {}), ...});
//     fake.on("GET", "/v1/apps", [&](const RecordedRequest& r) { return ...; });
//     ... run quarn against fake.base_url() ...
//     EXPECT_EQ(fake.requests_to("GET", "/v1/me").size(), 1u);
//
// Faults of the wire are replies too: Reply::wire_fault sends raw bytes (a
// status line and half the headers, a body shorter than its Content-Length, a
// broken chunk) and then closes or resets the connection. A CONNECT (a client
// using the fake as its proxy) is routed like any request, by method and
// target:
//
//     fake.on("GET", "/v1/cut", Reply::wire_fault("HTTP/1.1 200 OK\r\nCont", WireEnd::reset));
//     fake.on("GET", "/v1/slow", Reply::wire_trickle("", {.times = 50, .every = 100ms,
//             .piece = "HTTP/1.1 102 Processing\r\n\r\n"}));
//     fake.on("CONNECT", "platform.test:443", Reply::json(403, {}));
//
// Routes match the path exactly as sent (percent-encoding kept), without the
// query; HEAD falls back to the GET route (without its body). An unscripted
// method/path answers 404 {"detail":"no route"}. Scripting
// the same method/path again replaces its route. Everything is thread-safe:
// routes may be changed and requests read while the server runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace quarn::test {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;
    std::string path;    // as sent, without the query
    std::string target;  // as sent, with the query
    FakeHeaders headers;
    std::string body;

    // The first header of that name, in any letter case.
    std::optional<std::string> header(std::string_view name) const;
    // The query parameter's raw (still percent-encoded) value.
    std::optional<std::string> query(std::string_view name) const;
};

// How a wire fault ends its connection: an orderly close (FIN) or a reset (RST).
enum class WireEnd { close, reset };

// Raw bytes sent again and again after a wire fault's first bytes: interim
// answers that never end, a body without end. The client's hanging up stops
// them early.
struct Trickle {
    int times = 0;
    std::chrono::milliseconds every{0};  // the pause before each piece
    std::string piece = {};
};

struct Reply {
    int status = 200;
    FakeHeaders headers;  // a "Content-Type" here replaces the default application/json
    std::string body;     // sent as given, any bytes
    std::chrono::milliseconds delay{0};       // before the status line
    std::chrono::milliseconds body_delay{0};  // after the headers, before the body
    bool close_connection = false;            // drop the connection, answer nothing
    std::optional<std::string> wire = {};     // raw bytes sent in place of an answer
    WireEnd wire_end = WireEnd::close;        // how the connection ends after `wire`
    Trickle trickle = {};                     // sent after `wire`, before its end

    static Reply json(int status, const nlohmann::json& body);
    static Reply text(int status, std::string body);
    static Reply drop();
    static Reply wire_fault(std::string bytes, WireEnd end);
    // `head`, then the trickle's piece at its pace, then an orderly close.
    static Reply wire_trickle(std::string head, Trickle trickle);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class FakePlatform {
public:
    // Listens on 127.0.0.1:`port` (0: the system chooses). Throws when it
    // cannot listen.
    explicit FakePlatform(int port = 0);
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    int port() const { return m_port; }
    std::string base_url() const;  // "http://127.0.0.1:<port>", no trailing "/"

    // A fixed answer for every request.
    void on(const std::string& method, const std::string& path, Reply reply);
    // Each request takes the next answer; the last one repeats.
    void on(const std::string& method, const std::string& path, std::vector<Reply> sequence);
    // Computed per request, for stateful fakes. May run on several server
    // threads at once; guard shared state.
    void on(const std::string& method, const std::string& path, Handler handler);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path) const;

private:
    struct Route;
    Reply answer(const RecordedRequest& request);
    // Returns false once the server is stopping.
    bool pause(std::chrono::milliseconds duration);
    void send_wire(int local_port, int remote_port, const Reply& reply);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopping_cv;
    bool m_stopping = false;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<Route>> m_routes;
    std::vector<RecordedRequest> m_requests;
};

// Proxies from the test's own environment must never reroute a loopback
// request: unsets the proxy variables in this process (the spawned binary gets
// none through base_env() anyway). FakePlatform's constructor calls it.
void isolate_from_proxies();

}  // namespace quarn::test
