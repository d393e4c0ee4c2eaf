#!/usr/bin/env bash
# Run by ctest: Perl DBI with DBD::ODBC against qob-server through the driver manager.
set -euo pipefail
source "$(dirname "$0")/../support/script_test.sh" "perl test"
source "$(dirname "$0")/odbc_env.sh"

export QOB_ODBC_CONNECTION="Driver=$QOB_ODBC_LIBRARY;Server=127.0.0.1;Port=$port;UID=tester;PWD=$password"
perl -Mstrict -Mwarnings -MDBI -e '
  my $dbh = DBI->connect("dbi:ODBC:$ENV{QOB_ODBC_CONNECTION}", undef, undef,
                         {RaiseError => 1, PrintError => 0, AutoCommit => 0});
  # Failures end the session first: DBI would name the connection string, password and all.
  $SIG{__DIE__} = sub { $dbh->rollback; $dbh->disconnect };
  $dbh->do("CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT)");
  my $insert = $dbh->prepare("INSERT INTO people VALUES (?, ?)");
  $insert->execute($_, "name $_") for 1 .. 3;
  my $reader = $dbh->prepare("SELECT id, name FROM people ORDER BY id");
  $reader->execute;
  my ($id) = $reader->fetchrow_array;
  my ($count) = $dbh->selectrow_array("SELECT count(*) FROM people");  # own writes, same session
  my @rest = map { $_->[0] } @{$reader->fetchall_arrayref};
  die "read $id, then $count, then @rest\n" unless $id == 1 && $count == 3 && "@rest" eq "2 3";
  my @keys = $dbh->primary_key(undef, undef, "people");
  die "primary key: @keys\n" unless "@keys" eq "id";
  eval { local $SIG{__DIE__}; $insert->execute(1, "again") };
  die "a duplicate key gave " . ($dbh->state // "nothing") . "\n" unless $dbh->state eq "23000";
  $dbh->rollback;
  $dbh->disconnect;
  print "perl test: read, wrote and kept two statements open inside one transaction\n";
' || fail "perl test failed"
stop_qob_server || { cat "$work/server.err" >&2; fail "qob-server did not stop cleanly"; }
