"""Writes res/db/idiom.db, the table of askable idioms, from the rows gen.js prepared.

Usage: make_db.py ROWS_JSON OUT_DB
ROWS_JSON: list of [char1, char2, char3, char4, mean, pytone1, pytone2, pytone3, pytone4],
most common idiom first.
"""
import json
import os
import sqlite3
import sys


def main(rows_path: str, out_path: str) -> None:
    with open(rows_path, encoding="utf-8") as f:
        rows = json.load(f)
    tmp = out_path + ".tmp"
    if os.path.exists(tmp):
        os.remove(tmp)
    con = sqlite3.connect(tmp)
    con.execute(
        "CREATE TABLE idiom ("
        " id INTEGER PRIMARY KEY,"  # 1 is the most common idiom
        " char1 TEXT NOT NULL, char2 TEXT NOT NULL, char3 TEXT NOT NULL, char4 TEXT NOT NULL,"
        " mean TEXT NOT NULL,"
        " pytone1 TEXT NOT NULL, pytone2 TEXT NOT NULL, pytone3 TEXT NOT NULL, pytone4 TEXT NOT NULL)"
    )
    con.executemany(
        "INSERT INTO idiom (id, char1, char2, char3, char4, mean, pytone1, pytone2, pytone3, pytone4)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        [(i + 1, *r) for i, r in enumerate(rows)],
    )
    con.execute("CREATE INDEX idiom_chars ON idiom (char1, char2, char3, char4)")
    con.commit()
    con.execute("VACUUM")
    con.close()
    os.replace(tmp, out_path)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
