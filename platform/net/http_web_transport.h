#pragma once
// The engine web request's "http" and "https" transports, on the network thread.
//
// The final head and then the body go to the request's download handler on the network thread as
// they arrive, with the received and announced byte counts; the request turns done on the main
// thread. A status of 400 or above ends as a protocol error whose text is the status line
// ("HTTP/1.1 404 Not Found"), also when its body was cut short; no answer at all ends as a
// connection error with libcurl's text, and so does a transfer silent for the request's
// stallTimeout. Abort or destruction stops
// the transfer, and no callback touches the request afterwards. A "Host" request header routes
// by name: libcurl connects to the URL's address but uses that name for TLS and the Host header.

namespace ferry::platform::net {

// Main thread, at start-up. Registers the transports for "http" and "https".
void RegisterHttpWebTransports();

}  // namespace ferry::platform::net
