// app.toml text, read into the model and turned into the deploy body.
//
// Promises checked: reading is deterministic; a file that reads is one whose
// app spec either builds or is refused with a message; a built spec carries
// the file's name, kind, environment and replicas, and survives printing as
// JSON and reading back.
#include <string>

#include "commands/app_spec.hpp"
#include "config/app_toml.hpp"
#include "support/fuzz_support.hpp"

namespace {

using quarn::json;
using quarn::fuzz::check;

void check_spec(const quarn::AppToml& app, const json& body) {
    check(body.is_object() && body.contains("spec") && body["spec"].is_object(),
          "the deploy body has no spec object");
    const json& spec = body["spec"];
    check(spec["name"] == app.app && spec["kind"] == app.kind, "the spec lost the name or kind");
    check(spec["env"] == json(app.env), "the spec's environment differs from the file's");
    check(spec["replicas"] == app.scale.replicas.value_or(1), "the spec's replicas differ");
    const std::string text = quarn::compact_json(body);
    check(json::parse(text, nullptr, false) == body, "the body does not read back", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto app = quarn::parse_app_toml(text);
    const auto again = quarn::parse_app_toml(text);
    check(app.ok() == again.ok(), "reading the same file twice differs");
    if (!app) {
        check(!app.error().message.empty() && app.error().kind == again.error().kind,
              "a refusal without a message");
        return 0;
    }
    check(*app == *again, "reading the same file twice gives two models");
    for (const auto& image :
         {std::optional<std::string>(), std::optional<std::string>("nginx:1")}) {
        const auto body = quarn::build_app_spec(*app, image);
        if (body)
            check_spec(*app, *body);
        else
            check(!body.error().message.empty(), "a refused spec without a message");
    }
    return 0;
}
