#!/usr/bin/env python3
"""Writes expected.json: each template of cases.json rendered by Jinja2, set up the way model hubs
render chat templates. Run once by hand (Debian's python3-jinja2) after changing cases.json; the
tests only read the committed result."""
import datetime
import json
import pathlib

import jinja2
from jinja2.sandbox import ImmutableSandboxedEnvironment

HERE = pathlib.Path(__file__).parent
# The date the C++ tests fix their clock at.
NOW = datetime.datetime(2026, 1, 15, 9, 30)


class Raised(Exception):
    pass


def raise_exception(message):
    raise Raised(message)


def tojson(value, ensure_ascii=False, indent=None, separators=None, sort_keys=False):
    return json.dumps(value, ensure_ascii=ensure_ascii, indent=indent, separators=separators, sort_keys=sort_keys)


def environment():
    env = ImmutableSandboxedEnvironment(trim_blocks=True, lstrip_blocks=True, extensions=["jinja2.ext.loopcontrols"])
    env.filters["tojson"] = tojson
    env.globals["raise_exception"] = raise_exception
    env.globals["strftime_now"] = lambda fmt: NOW.strftime(fmt)
    return env


def outcome(env, case):
    try:
        template = env.from_string(case["template"])
    except jinja2.TemplateError as error:
        return {"refused": f"{type(error).__name__}: {error}"}
    try:
        return {"output": template.render(**case.get("variables", {}))}
    except Raised as error:
        return {"raised": str(error)}
    except Exception as error:  # the engine's own failures: any error, before any output
        return {"error": f"{type(error).__name__}: {error}"}


def main():
    cases = json.loads((HERE / "cases.json").read_text(encoding="utf-8"))
    env = environment()
    expected = {}
    for case in cases:
        if case["name"] in expected:
            raise SystemExit(f"two cases are named {case['name']}")
        expected[case["name"]] = outcome(env, case)
    text = json.dumps(expected, ensure_ascii=False, indent=1) + "\n"
    (HERE / "expected.json").write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
