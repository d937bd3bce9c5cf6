// The agent skill document, compiled in so that the program and the skill it
// installs always describe the same version.
#include "docs/skill.hpp"

namespace quarn {

// clang-format off
const std::string_view k_skill_md = R"SKILL(---
name: quarn
description: >-
  Deploy and operate applications on the quarn platform with the `quarn` command line.
  Use it to ship a container image to a live HTTPS URL, create or edit `app.toml`, deploy,
  redeploy, roll back, scale or destroy an app, tail logs, set secrets, attach a custom
  domain, or inspect the deploy history. Triggers: "quarn", "deploy this app", "ship it",
  "roll back", "tail the logs", "set a secret", "add a domain".
---

# quarn — the quarn PaaS CLI

The unit of thought is the **App**: a container image plus its configuration, env and
secrets, a URL, logs and an immutable deploy history. You describe the app; the platform
derives everything below it (pods, routes, certificates) and converges on it.

First check that the command is installed (`quarn --version`). If it is not, ask the user
to run the install one-liner from their platform's docs, which pipes the install script
into `sh` (`curl -fsSL <install-url> | sh`), then continue.

## Authoritative, version-matched reference — check this before composing commands

The installed `quarn` describes itself, and what it says wins over this file whenever
the two disagree:

- `quarn --json docs` — the command list, the exit codes and the `app.toml` schema.
- `quarn <command> --help` — the exact flags of one command (`quarn logs --help`).
- `quarn --json sizes` — the valid size names. They differ per deployment: never guess
  a size name, read it from here.

Compose commands from these, not from memory.

## Agent contract (how to drive it non-interactively)

- Authenticate: a human runs `quarn login` (opens a browser). For agents and CI, export a
  service-account key in `QUARN_API_TOKEN` (a long opaque token issued by the platform;
  never paste one into a file that is committed). Check with `quarn --json whoami`.
- Always pass `--json`. The success envelope `{"command":…,"data":…,"ok":true}` and any
  NDJSON progress lines arrive on **stdout**; the failure envelope
  `{"command":…,"error":{"code":…,"message":…},"ok":false}` arrives on **stderr**.
  Read both streams.
- Branch on the exit code: 0 ok, 1 failure, 2 usage, 3 auth, 4 not_found, 5 conflict,
  6 deploy_failed, 7 timeout, 8 network. Show the user the error `message`: it states
  the fix.
- Commands are idempotent: `deploy` creates or updates, so re-running is safe.
- Destructive commands need `--yes`; in `--json` mode they refuse without it instead
  of asking.

## Context resolution (project & app)

- Project: `--project`, else `project` in `app.toml`, else the saved context set by
  `quarn projects use <project>`.
- App: `-a`/`--app`, else `app` in `app.toml`. `deploy` and `launch` always take the
  app from `app.toml`.
- Inside a folder with an `app.toml`, plain `quarn deploy` and `quarn status` just work.
- A present but blank value is an error, not a fallback.

## The golden path

```sh
quarn init --name web --image registry.example/acme/web:1.0 --port 8080  # writes app.toml; no server effect
quarn --json deploy         # create or update; streams events until converged
quarn --json status         # phase, version, replicas and URL
quarn open                  # print (or open) the app's URL
quarn --json logs -f        # follow the logs as NDJSON rows
```

`quarn launch` is `init` and `deploy` in one step (same flags as both).

## app.toml (the deploy spec)

```toml
app = "web"                  # required: the app's name
project = "acme"             # optional: else --project or the saved context
kind = "web"                 # web | worker | cron (default web)

[deploy]
image = "registry.example/acme/web:1.0"   # required: the platform does not build from source

[http]                       # web apps: the port the container listens on
port = 8080

[http.checks]                # optional health check
path = "/healthz"
interval = "10s"             # durations: 30, "30s", "5m", "1h"
timeout = "2s"

[env]                        # plain config only; secrets go through `quarn secrets`
LOG_LEVEL = "info"

[scale]
replicas = 2
size = "small"               # a name from `quarn --json sizes`

[network]                    # optional
network = "default"
security_groups = ["web"]

[cron]                       # kind = "cron" only
schedule = "0 3 * * *"
command = ["./bin/nightly"]
```

The image must already be pushed somewhere the platform can pull from. After
`quarn configure-docker`, `docker push` to the project registry works with your quarn
login. Never put secrets in `[env]`: use `quarn secrets set`.

Check before deploying: `quarn --json validate` lints the file and the required fields
per kind; `quarn --json diff` compares `app.toml` with the server's desired state.

## Common tasks → command

| Task | Command |
|---|---|
| Deploy a given image without editing app.toml | `quarn --json deploy --image <ref>` |
| Redeploy / restart | `quarn --json deploy` |
| Status and URL | `quarn --json status` |
| Tail logs filtered by level | `quarn --json logs -f --level warn` |
| Deploy history | `quarn --json releases` |
| Roll back to a prior release | `quarn --json rollback --to <version>` (makes a new deployment) |
| Scale | `quarn --json scale --replicas 3 --size <size>` (names from `sizes`) |
| One-off job (e.g. a migration) | `quarn --json run -- <cmd> <args…>` (app's image, env, secrets) |
| List runs | `quarn --json runs` |
| Secrets | `quarn secrets set KEY=VALUE`, `secrets list`, `secrets unset KEY`, `secrets import < .env` |
| Custom domains | `quarn domains add <host>`, `domains list`, `domains check <host>`, `domains remove <host>` |
| Switch / list project context | `quarn projects use <project>`, `quarn --json projects list` |
| Diagnose auth and connectivity | `quarn --json doctor` |
| Destroy the app | `quarn destroy --yes` |

## Deployments, migrations & upgrade safety

1. Run migrations as a one-off job before deploying the new code:
   `quarn --json run -- <migrate command>`, check its exit code, then `quarn --json deploy`.
   There is no release phase yet, so nothing runs them for you.
2. Keep migrations expand/contract: each one must stay backward-compatible with the
   version that is running now for one release, because old and new code overlap
   during a deploy.
3. A truly breaking migration needs a downtime window. Say so to the user and agree on
   it before running anything.
4. Deploys restart pods in place. Do not promise zero downtime.
5. `rollback` rolls back code and configuration only, never the database. Roll a
   schema back with a migration of its own.

Before a risky deploy, note the current version from `quarn --json releases` so that
`quarn --json rollback --to <version>` is ready. After every deploy, confirm with
`quarn --json status` and a look at `quarn --json logs --since 5m --level warn+`.

## Gotchas

- An app of kind `cron` does not run yet: its schedule is stored, but nothing schedules
  it. Use `quarn run` for jobs.
- There is no source-to-image builder: build and push an image first, then deploy it.
- Rollback moves forward: it makes a new deployment from an old snapshot; the history
  is append-only.
- `quarn open` needs a resolved URL, so the app must be of kind `web` with an HTTP port.
)SKILL";
// clang-format on

}  // namespace quarn
