#pragma once
// The process's limit on open files, which every client connection and every session's
// database files count against.

namespace qob::server {

// Raises the soft limit to the hard one. The usual soft limit of 1024 is soon reached by
// idle connections, and once accepting a connection fails for want of a descriptor the
// transport stops accepting for good; sessions also need room for their SQLite files.
void RaiseFileLimit();

}  // namespace qob::server
