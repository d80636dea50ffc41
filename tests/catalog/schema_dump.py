#!/usr/bin/python3
"""Prints a catalog's schema as SQLite reports it, in a form two files can be
compared by: per table its columns (with their collation), indexes and
foreign keys, per view its columns. Object names are sorted; column order is
kept, as SELECT * depends on it. The file is only read."""
import sqlite3
import sys


def rows(con, sql, *args):
    return con.execute(sql, args).fetchall()


def main(path):
    src = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    con = sqlite3.connect(":memory:")
    src.backup(con)
    src.close()
    out = []
    objects = rows(con, "SELECT type, name FROM sqlite_schema WHERE type IN ('table', 'view') "
                        "AND name NOT LIKE 'sqlite_%' ORDER BY name")
    for kind, name in objects:
        out.append("%s %s" % (kind, name))
        for cid, col, ctype, notnull, dflt, pk, hidden in rows(con, "SELECT * FROM pragma_table_xinfo(?)", name):
            coll = ""
            if kind == "table":
                # The collation an index takes from the column by default.
                con.execute('CREATE INDEX "__coll" ON "%s" ("%s")' % (name, col))
                coll = rows(con, "SELECT coll FROM pragma_index_xinfo('__coll') WHERE seqno = 0")[0][0]
                con.execute('DROP INDEX "__coll"')
            if kind == "table":
                out.append("  column %d %s %s notnull=%d default=%s pk=%d hidden=%d coll=%s"
                           % (cid, col, ctype, notnull, dflt, pk, hidden, coll))
            else:
                out.append("  column %d %s %s" % (cid, col, ctype))
        if kind != "table":
            continue
        for _, index, unique, origin, partial in sorted(rows(con, "SELECT * FROM pragma_index_list(?)", name),
                                                       key=lambda r: r[1]):
            keys = ["%s%s %s" % (col if col is not None else "<rowid>", " desc" if desc else "", coll)
                    for _, _, col, desc, coll, key in rows(con, "SELECT * FROM pragma_index_xinfo(?)", index) if key]
            out.append("  index %s unique=%d origin=%s partial=%d (%s)" % (index, unique, origin, partial,
                                                                         ", ".join(keys)))
        keys = {}
        for fid, seq, parent, frm, to, upd, dele, match in rows(con, "SELECT * FROM pragma_foreign_key_list(?)",
                                                                 name):
            keys.setdefault(fid, []).append((seq, parent, frm, to, upd, dele, match))
        for fk in sorted(keys.values(), key=lambda k: [c[2] for c in sorted(k)]):
            fk.sort()
            out.append("  foreign key (%s) -> %s (%s) on update %s on delete %s match %s"
                       % (", ".join(c[2] for c in fk), fk[0][1], ", ".join(str(c[3]) for c in fk), fk[0][4],
                          fk[0][5], fk[0][6]))
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
