#!/usr/bin/env bash
# Prints the settings file (defaults.json) that points every provider at the fixture server.
#   scripts/dev/fixture-defaults.sh PORT
set -euo pipefail
port="${1:?port}"
cat <<JSON
{"marketData.chartOrigin":{"kind":"text","value":"https://localhost:$port"},
 "sec.dataHost":{"kind":"text","value":"localhost:$port"},
 "sec.mainHost":{"kind":"text","value":"localhost:$port"},
 "macro.fredBaseURL":{"kind":"text","value":"https://localhost:$port/fred"},
 "macro.ecbOrigin":{"kind":"text","value":"https://localhost:$port"},
 "intelligence.gdeltBaseURL":{"kind":"text","value":"https://localhost:$port"},
 "intelligence.polymarketBaseURL":{"kind":"text","value":"https://localhost:$port"},
 "research.chatCompletionsOrigin":{"kind":"text","value":"https://localhost:$port"}}
JSON
