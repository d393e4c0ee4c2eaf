"""pyodbc over libqobodbc.so, through unixODBC's driver manager, against qob-server.

Run by pyodbc_test.sh, which starts the server and sets QOB_ODBC_CONNECTION (a
DSN-less connection string with the password), QOB_ODBC_PASSWORD and QOB_ODBC_DSN (a
data source registered in the scratch odbc.ini).
"""

import datetime
import os
import threading
import time
import unittest

import pyodbc

CONNECTION = os.environ["QOB_ODBC_CONNECTION"]
PASSWORD = os.environ["QOB_ODBC_PASSWORD"]

# Rows that come slowly (each counts a hundred thousand numbers on the server) and never
# end: reading them goes on until something stops it.
SLOW_ENDLESS = """WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)
SELECT i, (WITH RECURSIVE w(j) AS (SELECT n.i UNION ALL SELECT j + 1 FROM w
           WHERE j < n.i + 100000) SELECT count(*) FROM w) FROM n"""

# One column of every type the server declares, and a value of it.
EVERY_TYPE = [
    ("i8", "INT8", -128),
    ("u8", "UINT8", 255),
    ("i16", "INT16", -32768),
    ("u16", "UINT16", 65535),
    ("i32", "INT32", -2147483648),
    ("u32", "UINT32", 4294967295),
    ("i64", "INT64", -(2**63)),
    ("u64", "UINT64", 2**63 - 1),
    ("f32", "FLOAT32", 1.5),
    ("f64", "FLOAT64", -2.25e-300),
    ("b", "BOOL", True),
    ("s", "VARCHAR(40)", "Grüße, 世界 \U0001d11e \"'\\\n"),
    ("t", "TEXT", "long " * 2000),
    ("bin", "BLOB", bytes(range(256))),
    ("ts", "TIMESTAMP", datetime.datetime(2021, 12, 10, 18, 2, 59, 500000)),
    ("dt", "DATETIME", datetime.datetime(2020, 2, 29, 23, 59, 58)),
    ("d", "DATE", datetime.date(2021, 12, 31)),
    ("tm", "TIME", datetime.time(13, 5, 9)),
    ("u", "UUID", "00010203-0405-0607-0809-0a0b0c0d0e0f"),
]


def sqlstate(error):
    return error.args[0]


class PyodbcTest(unittest.TestCase):
    def setUp(self):
        self.cnxn = pyodbc.connect(CONNECTION)  # autocommit off, as pyodbc has it
        self.cursor = self.cnxn.cursor()

    def tearDown(self):
        self.cnxn.close()

    def test_every_type_goes_in_as_a_parameter_and_comes_back(self):
        columns = ", ".join(f"{name} {decl}" for name, decl, _ in EVERY_TYPE)
        self.cursor.execute(f"CREATE TABLE every_type (id INTEGER, {columns})")
        self.cnxn.commit()
        insert = (f"INSERT INTO every_type VALUES ({', '.join('?' * (len(EVERY_TYPE) + 1))})")
        values = [value for _, _, value in EVERY_TYPE]

        # A transaction: rolled back, nothing stays; committed, both rows do.
        self.cursor.execute(insert, [1] + values)
        self.cnxn.rollback()
        self.assertEqual(self.cursor.execute("SELECT count(*) FROM every_type").fetchval(), 0)
        self.cursor.execute(insert, [1] + values)
        self.cursor.execute(insert, [2] + [None] * len(EVERY_TYPE))
        self.cnxn.commit()

        with pyodbc.connect(CONNECTION) as other:  # another session sees them
            rows = other.cursor().execute("SELECT * FROM every_type ORDER BY id").fetchall()
        self.assertEqual(len(rows), 2)
        for (name, _, value), got in zip(EVERY_TYPE, rows[0][1:]):
            expected = bytearray(value) if isinstance(value, bytes) else value
            self.assertEqual(got, expected, name)
        self.assertEqual(list(rows[1][1:]), [None] * len(EVERY_TYPE))
        names = [column[0] for column in self.cursor.execute("SELECT * FROM every_type").description]
        self.assertEqual(names, ["id"] + [name for name, _, _ in EVERY_TYPE])

    def test_a_long_result_is_read_with_fetchmany(self):
        self.cursor.execute(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
            "SELECT i, 'row ' || i FROM n")
        total = 0
        expected = 1
        while rows := self.cursor.fetchmany(1000):
            for i, text in rows:
                self.assertEqual((i, text), (expected, f"row {expected}"))
                expected += 1
            total += len(rows)
        self.assertEqual(total, 100000)

    def test_cancel_from_another_thread_stops_a_running_query(self):
        cnxn = pyodbc.connect(CONNECTION + ";fetchSize=1", autocommit=True)
        cursor = cnxn.cursor()
        cursor.execute(SLOW_ENDLESS)
        canceller = threading.Timer(0.3, cursor.cancel)
        canceller.start()
        rows = 0
        with self.assertRaises(pyodbc.Error) as stopped:
            while cursor.fetchone():
                rows += 1
        canceller.join()
        self.assertEqual(sqlstate(stopped.exception), "HY008")
        self.assertGreater(rows, 0)
        self.assertEqual(cursor.execute("SELECT 42").fetchval(), 42)  # and the session goes on
        cnxn.close()

    def test_failures_carry_their_sqlstates(self):
        with self.assertRaises(pyodbc.Error) as refused:
            pyodbc.connect(CONNECTION.replace(PASSWORD, "not-" + PASSWORD))
        self.assertEqual(sqlstate(refused.exception), "28000")
        self.assertNotIn(PASSWORD, str(refused.exception))

        with self.assertRaises(pyodbc.Error) as bad:
            self.cursor.execute("SELECT * FROM no_such_table")
        self.assertEqual(sqlstate(bad.exception), "42S02")
        self.assertIn("no such table: no_such_table", str(bad.exception))

    def test_a_registered_data_source_and_the_catalog(self):
        with pyodbc.connect(f"DSN={os.environ['QOB_ODBC_DSN']};PWD={PASSWORD}") as cnxn:
            cursor = cnxn.cursor()
            cursor.execute("CREATE TABLE catalogued (id INTEGER NOT NULL, name VARCHAR(12))")
            self.assertEqual(cnxn.getinfo(pyodbc.SQL_DBMS_NAME), "QOB")
            self.assertIn("catalogued", [t.table_name for t in cursor.tables(tableType="TABLE")])
            columns = [(c.column_name, c.type_name, c.column_size, c.nullable)
                       for c in cursor.columns(table="catalogued")]
            self.assertEqual(columns, [("id", "INT64", 19, 0), ("name", "STRING", 12, 1)])


if __name__ == "__main__":
    unittest.main()
