#!/usr/bin/python3
"""Checks the syntax of udev rules files where `udevadm verify` is missing
(systemd before 254): every rule is a comma-separated list of KEY[{attr}] OP
"value" items, each key known to udev and used with an operator udev accepts
for it, with at least one match and one action per rule. Prints each fault as
FILE:LINE: text; exits 1 when there is one."""
import re
import sys

# key: (takes an {attribute}, match operators allowed, assignment operators allowed)
MATCH = {"==", "!="}
ASSIGN = {"=", "+=", "-=", ":="}
KEYS = {
    "ACTION": (False, MATCH, set()),
    "DEVPATH": (False, MATCH, set()),
    "KERNEL": (False, MATCH, set()),
    "KERNELS": (False, MATCH, set()),
    "SUBSYSTEM": (False, MATCH, set()),
    "SUBSYSTEMS": (False, MATCH, set()),
    "DRIVER": (False, MATCH, set()),
    "DRIVERS": (False, MATCH, set()),
    "ATTRS": (True, MATCH, set()),
    "TAGS": (False, MATCH, set()),
    "TEST": (True, MATCH, set()),
    "PROGRAM": (False, MATCH, set()),
    "RESULT": (False, MATCH, set()),
    "CONST": (True, MATCH, set()),
    "NAME": (False, MATCH, {"=", ":="}),
    "SYMLINK": (False, MATCH, ASSIGN),
    "ATTR": (True, MATCH, {"=", ":="}),
    "SYSCTL": (True, MATCH, {"=", ":="}),
    "ENV": (True, MATCH, {"=", "+=", ":="}),
    "TAG": (False, MATCH, {"=", "+=", "-=", ":="}),
    "OWNER": (False, set(), {"=", ":="}),
    "GROUP": (False, set(), {"=", ":="}),
    "MODE": (False, set(), {"=", ":="}),
    "SECLABEL": (True, set(), {"=", "+=", ":="}),
    "RUN": (True, set(), {"=", "+=", ":="}),
    "IMPORT": (True, MATCH, set()),
    "OPTIONS": (False, set(), {"=", "+=", ":="}),
    "LABEL": (False, set(), {"="}),
    "GOTO": (False, set(), {"="}),
}
ITEM = re.compile(r'\s*([A-Z_]+)(\{[^{}"]+\})?\s*(==|!=|\+=|-=|:=|=)\s*"((?:[^"\\]|\\.)*)"\s*')


def check_rule(text):
    faults, matches, actions = [], 0, 0
    at = 0
    while at < len(text):
        m = ITEM.match(text, at)
        if not m:
            return [f"cannot read the rule from column {at + 1}: {text[at:at + 30]!r}"]
        key, attr, op, _ = m.groups()
        if key not in KEYS:
            faults.append(f"unknown key {key}")
        else:
            takes_attr, match_ops, assign_ops = KEYS[key]
            if takes_attr != bool(attr) and key not in ("RUN", "IMPORT", "SECLABEL", "TEST"):
                faults.append(f"{key} {'needs' if takes_attr else 'takes no'} {{attribute}}")
            if op in MATCH and op not in match_ops:
                faults.append(f"{key} is not a match key")
            elif op in ASSIGN and op not in assign_ops:
                faults.append(f"{key} does not take {op}")
            matches += op in MATCH
            actions += op in ASSIGN
        at = m.end()
        if at < len(text):
            if text[at] != ",":
                return faults + [f"a ',' expected at column {at + 1}"]
            at += 1
            if at >= len(text.rstrip()):
                faults.append("a ',' ends the rule")
    if not actions:
        faults.append("the rule assigns nothing")
    if not matches:
        faults.append("the rule matches nothing")
    return faults


def main(paths):
    bad = 0
    for path in paths:
        lines = open(path, encoding="utf-8").read().split("\n")
        number = 0
        while number < len(lines):
            start = number
            text = lines[number]
            while text.endswith("\\") and number + 1 < len(lines):
                number += 1
                text = text[:-1] + lines[number]
            number += 1
            if not text.strip() or text.lstrip().startswith("#"):
                continue
            for fault in check_rule(text.strip()):
                print(f"{path}:{start + 1}: {fault}")
                bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
