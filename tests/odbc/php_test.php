<?php
// PHP's odbc_* functions and PDO_ODBC with its default settings over libqobodbc.so,
// against qob-server. Run by php_test.sh, which sets QOB_ODBC_CONNECTION.
function check($ok, $what) {
  if (!$ok) { fwrite(STDERR, "php test: $what\n"); exit(1); }
}
$connection = getenv('QOB_ODBC_CONNECTION');

$db = odbc_connect($connection, '', '');
check($db !== false, 'odbc_connect: ' . odbc_errormsg());
check(odbc_exec($db, 'CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT, data BLOB, day DATE)'), 'create');
// Parameters: odbc_prepare describes each one before it binds it.
$insert = odbc_prepare($db, 'INSERT INTO notes VALUES (?, ?, ?, ?)');
foreach ([[1, 'één', "\x00\xff", '2024-02-29'], [2, 'two', 'b', '2024-03-01']] as $row) {
  check(odbc_execute($insert, $row), 'odbc_execute: ' . odbc_errormsg($db));
}
// A row read, then another statement on the same connection, then the rest of the rows.
$rows = odbc_exec($db, 'SELECT id FROM notes ORDER BY id');
check(odbc_fetch_row($rows) && odbc_result($rows, 1) == 1, 'first row');
$count = odbc_exec($db, 'SELECT count(*) FROM notes');
check($count && odbc_fetch_row($count) && odbc_result($count, 1) == 2, 'second statement: ' . odbc_errormsg($db));
check(odbc_fetch_row($rows) && odbc_result($rows, 1) == 2, 'rest of the first statement');
odbc_close($db);

// PDO as it comes: long columns through SQLGetData (as characters: bytes in hexadecimal),
// errors as exceptions with SQLSTATEs.
$pdo = new PDO("odbc:$connection", null, null, [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
$row = $pdo->query('SELECT body, data, day FROM notes WHERE id = 1')->fetch(PDO::FETCH_NUM);
check($row === ['één', '00FF', '2024-02-29'], 'PDO read ' . var_export($row, true));
$insert = $pdo->prepare('INSERT INTO notes (id, body) VALUES (?, ?)');
check($insert->execute([3, 'three']), 'PDO insert');
try {
  $insert->execute([3, 'again']);
  check(false, 'a duplicate key was accepted');
} catch (PDOException $e) {
  check($e->getCode() === '23000', 'a duplicate key gave ' . $e->getCode());
}
echo "php test: odbc_* and PDO read, wrote and kept two statements open\n";
