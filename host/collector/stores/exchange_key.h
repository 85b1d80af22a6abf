// The exchange (AOC server) as a shared database's key names it. Without a
// name of the operator's, it is the URL the module requests in one canonical
// form: scheme, host in lower case, the port used, and the path without the
// "&prefix=" clause and without an empty query. So the ways of writing one
// server that the module polls the same ("http://H:P/", "--server H --port
// P", "H" with "--path /?" or "--path /&prefix=9") give one key; a server
// reached by another host name or address is another key unless the name is
// set.
#ifndef KALVENOR_HOST_EXCHANGE_KEY_H_
#define KALVENOR_HOST_EXCHANGE_KEY_H_

#include <string>

namespace kalvenor::host {

// server, port and path as the module gets them (server with or without
// "http://" or "https://").
std::string CanonicalExchange(const std::string& server, int port, const std::string& path);

// The key of hosts before the canonical form: the settings as written,
// "SERVER:PORT/PATH".
std::string LiteralExchange(const std::string& server, int port, const std::string& path);

// Empty when name may name an exchange; else why not. A name is printable
// and holds no "://", so that it never equals a canonical URL.
std::string CheckExchangeName(const std::string& name);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_EXCHANGE_KEY_H_
