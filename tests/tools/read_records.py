#!/usr/bin/python3
"""Reads station records with Python's own sqlite3 module, independent of Qt.

read_records.py DB                 every event as a JSON list, oldest first, with
                                   the payload decoded and the file's mode
read_records.py DB --try SQL       runs one statement; prints "ok" or "refused: why"
read_records.py DB --versions      the schema versions applied, as a JSON list
"""
import json
import os
import sqlite3
import stat
import sys


def main():
    path = sys.argv[1]
    con = sqlite3.connect(path, timeout=10)
    if len(sys.argv) > 3 and sys.argv[2] == "--try":
        try:
            con.execute(sys.argv[3])
            con.commit()
            print("ok")
        except sqlite3.Error as e:
            print("refused: %s" % e)
        return
    if len(sys.argv) > 2 and sys.argv[2] == "--versions":
        print(json.dumps([r[0] for r in con.execute("SELECT version FROM schema_version ORDER BY version")]))
        return
    con.row_factory = sqlite3.Row
    rows = []
    for r in con.execute("SELECT * FROM events ORDER BY rowid"):
        row = dict(r)
        row["payload"] = json.loads(row["payload"])
        rows.append(row)
    print(json.dumps({"mode": "%o" % stat.S_IMODE(os.stat(path).st_mode), "events": rows}))


main()
