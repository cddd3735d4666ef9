#pragma once
// Web request transports for local addresses:
//   "file://<percent-escaped absolute path>"          a file on the device
//   "jar:file://<package zip path>!/<entry path>"      an entry of the app package zip
//
// Files are read on the worker pool and streamed to the request's download handler in chunks;
// the main thread never touches them. A missing file or entry ends the request as a connection
// error (files have no status code). HEAD reports only the length ("Content-Length").
//
// The host registers them once at start (tests too) with RegisterLocalWebTransports().

#include <cstddef>
#include <string>

namespace ferry::platform {

void RegisterLocalWebTransports();

// How many times a package's entry index has been read from its zip (each package once, again
// only when the zip file changes). For diagnostics.
size_t PackageIndexLoads();

}  // namespace ferry::platform
