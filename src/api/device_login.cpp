// Device pairing: the platform opens a pairing, the user finishes it in a
// browser on any device, and this command claims the result. Claims that get
// no answer or a passing server error are retried until the pairing's
// lifetime runs out on our own clock, so a flaky network costs nothing but a
// poll.
#include <algorithm>
#include <chrono>

#include "api/json_read.hpp"
#include "api/login.hpp"
#include "api/request.hpp"
#include "api/wait.hpp"

namespace quarn {

namespace {

// Bounds pairing_login clamps the server's numbers into: an interval of 0 polls every second and
// one of 3600 every 10 seconds; a lifetime of 5 becomes 30 seconds and one of 7200 becomes 1800.
constexpr std::int64_t k_min_interval_secs = 1;
constexpr std::int64_t k_max_interval_secs = 10;
constexpr std::int64_t k_min_lifetime_secs = 30;
constexpr std::int64_t k_max_lifetime_secs = 1800;

struct PairResp {
    std::string pairing_id;
    std::string secret;
    std::string verification_url;
    std::int64_t interval = 0;
    std::int64_t expires_in = 0;
};

struct ClaimResp {
    std::string status;
    std::optional<std::string> token;
    std::optional<std::string> refresh;
    std::optional<std::string> account;
};

std::string missing(const char* name) {
    return std::string("missing field or wrong type: `") + name + "`";
}

// The body must parse strictly and be an object at the top level; an array or number gets its own
// message.
Result<json, std::string> read_body_object(const HttpResponse& response) {
    auto parsed = parse_json_strict(response.body);
    if (!parsed) return Err{std::move(parsed).error()};
    if (!parsed->is_object()) return Err{std::string("expected a JSON object")};
    return std::move(parsed).value();
}

// Absent when missing or null; any other type makes the answer unreadable.
Result<std::optional<std::string>, std::string> optional_text(const json& object,
                                                              const char* name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return Err{missing(name)};
    return std::optional<std::string>(it->get<std::string>());
}

// Every member is required; the first one that cannot be read names the error.
Result<PairResp, std::string> read_pair_resp(const HttpResponse& response) {
    auto body = read_body_object(response);
    if (!body) return Err{std::move(body).error()};
    const json& object = body.value();
    PairResp pair;
    auto pairing_id = string_member(object, "pairingId");
    if (!pairing_id) return Err{missing("pairingId")};
    auto secret = string_member(object, "secret");
    if (!secret) return Err{missing("secret")};
    auto url = string_member(object, "verificationUrl");
    if (!url) return Err{missing("verificationUrl")};
    auto interval = int64_member(object, "interval");
    if (!interval) return Err{missing("interval")};
    auto expires_in = int64_member(object, "expiresIn");
    if (!expires_in) return Err{missing("expiresIn")};
    return PairResp{*pairing_id, *secret, *url, *interval, *expires_in};
}

Result<ClaimResp, std::string> read_claim_resp(const HttpResponse& response) {
    auto body = read_body_object(response);
    if (!body) return Err{std::move(body).error()};
    const json& object = body.value();
    auto status = string_member(object, "status");
    if (!status) return Err{missing("status")};
    ClaimResp claim{*status, {}, {}, {}};
    struct Field {
        const char* name;
        std::optional<std::string>* slot;
    };
    // Each optional member is read the same way through the table; a wrong type in any one refuses
    // the whole answer.
    for (const Field& field : {Field{"token", &claim.token}, Field{"refresh", &claim.refresh},
                               Field{"account", &claim.account}}) {
        auto value = optional_text(object, field.name);
        if (!value) return Err{std::move(value).error()};
        *field.slot = std::move(value).value();
    }
    return claim;
}

HttpRequest json_post(const std::string& url, const json& body) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = compact_json(body);
    return request;
}

Result<PairResp, CliError> start_pairing(const std::string& api_base,
                                         const std::optional<std::string>& email,
                                         HttpClient& client) {
    // Without an email the key is still sent, holding JSON null.
    const json hint = email ? json(*email) : json(nullptr);
    auto answer = client.send(json_post(api_base + "/v1/auth/cli/pair", {{"login_hint", hint}}));
    if (!answer)
        return Err{make_error(ErrorKind::network,
                              "could not start remote login: " + answer.error().message)};
    // Only statuses 400 to 599 count as failure here; any other status goes on to be read as a
    // pairing.
    if (answer->status >= 400 && answer->status <= 599)
        return Err{make_error(ErrorKind::network, "could not start remote login: HTTP status " +
                                                      status_display(answer->status))};
    // A readable status with an unreadable body is reported as a failure, not as a network error.
    auto pair = read_pair_resp(answer.value());
    if (!pair) return Err{make_error(ErrorKind::failure, "bad pairing response: " + pair.error())};
    return std::move(pair).value();
}

}  // namespace

Result<Unit> pairing_login(const std::string& api_base, const std::optional<std::string>& email,
                           HttpClient& client, const RunCtx& ctx) {
    auto started = start_pairing(api_base, email, client);
    if (!started) return Err{std::move(started).error()};
    const PairResp& pair = started.value();

    say(ctx.json, "To sign in, open this URL in a browser on any device:");
    say(ctx.json, "");
    say(ctx.json, "  " + pair.verification_url);
    say(ctx.json, "");
    say(ctx.json, "Waiting for you to finish signing in… (Ctrl-C to cancel)");

    const auto interval =
        std::chrono::seconds(std::clamp(pair.interval, k_min_interval_secs, k_max_interval_secs));
    WaitOptions wait = wait_options(ctx, interval);
    wait.pause_first = true;
    // The deadline counts the clamped lifetime from the current time of the wait's own clock.
    wait.deadline = deadline_after(
        wait.time.now(), std::clamp(pair.expires_in, k_min_lifetime_secs, k_max_lifetime_secs));
    // Built once and sent unchanged on every round.
    const json claim_body = {{"pairing_id", pair.pairing_id}, {"secret", pair.secret}};

    ClaimResp claimed;
    auto waited = run_wait(wait, [&](const Session&) -> Result<Round> {
        auto answer = client.send(json_post(api_base + "/v1/auth/cli/claim", claim_body));
        // A request that gets no answer is simply tried again on the next round.
        if (!answer) return Round::again;
        // 410 ends the wait at once; any other status outside success, such as 503 or 404, polls
        // again.
        if (answer->status == 410)
            return Err{make_error(ErrorKind::auth, "login expired — run `quarn login` again")};
        if (!is_success_status(answer->status)) return Round::again;
        auto claim = read_claim_resp(answer.value());
        // A success status with an unreadable body ends the wait instead of retrying.
        if (!claim)
            return Err{make_error(ErrorKind::failure, "bad claim response: " + claim.error())};
        // Any claim status other than "ready" means the browser side is not finished yet.
        if (claim->status != "ready") return Round::again;
        claimed = std::move(claim).value();
        return Round::done;
    });
    if (!waited) return Err{std::move(waited).error()};
    if (*waited == WaitEnd::deadline_passed)
        return Err{make_error(ErrorKind::auth, "login timed out — run `quarn login` again")};
    // optional_text lets absent or null members through, so a "ready" claim is checked here for
    // all three values.
    if (!claimed.token || !claimed.refresh || !claimed.account)
        return Err{make_error(ErrorKind::failure, "server returned an incomplete login result")};
    return finish_login(api_base, *claimed.token, *claimed.refresh, *claimed.account, ctx);
}

}  // namespace quarn
