#!/usr/bin/env python3
"""Serves the recorded answers of ../shared/fixtures over loopback HTTPS, byte for byte.

For walking through the running program by hand and for scripts/check-deb-fresh.sh; no test uses
it. The answer is chosen from the request's path and query; anything unknown gets a 404. A chat
completion is always refused or failed (see do_POST). Every request is logged.
"""
import http.server
import os
import ssl
import sys
import urllib.parse

FIXTURES = os.environ.get("LV_FIXTURES", os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "fixtures"))


def fixture(*parts):
    return os.path.join(FIXTURES, *parts)


def choose(path, query):
    q = {k: v[-1] for k, v in urllib.parse.parse_qs(query, keep_blank_values=True).items()}
    if path.startswith("/v8/finance/chart/"):
        ticker = urllib.parse.unquote(path[len("/v8/finance/chart/"):]).upper()
        interval = q.get("interval", "1d")
        if ticker == "^GSPC":
            return fixture("chart-api", "tankful__yahoo_chart_gspc.json"), "application/json"
        if ticker.startswith("BBRI"):
            return fixture("chart-api", "idx-annas820__chart_bbri_5d_1h.json"), "application/json"
        if ticker.startswith("BBCA"):
            return fixture("chart-api", "idx-fzn0x__chart_bbca_1mo_1m_error.json"), "application/json"
        if ticker == "AAPL" and interval == "1mo":
            return fixture("chart-api", "scheb__splitData.json"), "application/json"
        if ticker == "AAPL" and interval in ("1d", "1wk", "5d"):
            return fixture("chart-api", "yfinance-rs__history_chart_AAPL.json"), "application/json"
        return fixture("chart-api", "bradjacobs__aapl_chart_no_results.json"), "application/json"
    if path.startswith("/api/xbrl/companyfacts/"):
        return fixture("sec", "companyfacts__CIK0000005187.json"), "application/json"
    if path.startswith("/submissions/"):
        return fixture("sec", "submissions__CIK0000320193_trimmed.json"), "application/json"
    if path.endswith("/files/company_tickers.json"):
        return fixture("sec", "company_tickers__jinnn11_excerpt.json"), "application/json"
    if "/series/observations" in path:
        if q.get("series_id") == "DGS10":
            return fixture("fred", "world-watch__observations_DGS10_from_2026-10-01.json"), "application/json"
        return fixture("fred", "econ-graph__error_series_does_not_exist.json"), "application/json"
    if path.endswith("/series"):
        sid = q.get("series_id", "")
        if sid == "UNRATE":
            return fixture("fred", "reserve__series_UNRATE.json"), "application/json"
        if sid == "POILBREUSDM":
            return fixture("fred", "prumo__series_POILBREUSDM.json"), "application/json"
        return fixture("fred", "econ-graph__error_series_does_not_exist.json"), "application/json"
    if path.startswith("/service/data/FM/"):
        return fixture("ecb", "eu-bank-rate-cycle__FM_D.U2.EUR.4F.KR.DFR.LEV_2022-07.csv"), "text/csv"
    if path.startswith("/service/data/EXR/"):
        return fixture("ecb", "tender-scan__EXR_D.SEK.EUR.SP00.A_crlf.csv"), "text/csv"
    if path.startswith("/api/v2/doc/doc"):
        return fixture("gdelt", "world-watch__artlist_5_articles.json"), "application/json"
    if path.startswith("/markets") or path.startswith("/events"):
        return fixture("polymarket", "MarketDataEngine__markets_compact.json"), "application/json"
    return None, None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        parsed = urllib.parse.urlsplit(self.path)
        # FRED puts its path under /fred; the chart origin may carry a prefix too.
        file, kind = choose(parsed.path, parsed.query)
        if not file or not os.path.isfile(file):
            body = b"not recorded\n"
            self.send_response(404)
            self.send_header("Content-Type", "text/plain")
        else:
            with open(file, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        # No recorded answer of the chat-completions endpoint exists: a key ending in "-500" gets a server
        # error, any other key is refused as OpenAI refuses an unknown one.
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(length)
        parsed = urllib.parse.urlsplit(self.path)
        if parsed.path != "/v1/chat/completions":
            status, body = 404, b"not recorded\n"
        elif self.headers.get("Authorization", "").endswith("-500"):
            status, body = 500, b"upstream failed\n"
        else:
            status = 401
            body = (b'{"error":{"message":"Incorrect API key provided. You can find your API key at '
                    b'https://platform.openai.com/account/api-keys.","type":"invalid_request_error",'
                    b'"param":null,"code":"invalid_api_key"}}')
        self.send_response(status)
        self.send_header("Content-Type", "application/json" if status == 401 else "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (self.command, self.path))


def main():
    port = int(os.environ.get("LV_FIXTURE_PORT", "8443"))
    cert, key = sys.argv[1], sys.argv[2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
