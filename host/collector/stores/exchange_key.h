// The exchange (AOC server) as a shared database's key names it. Without a
// name of the operator's, it is the URL the module requests in one canonical
// form: scheme, host in lower case, the port used, and the path without its
// query (which may hold a token, and does not make another exchange). So the ways of writing one
// server that the module polls the same ("http://H:P/", "--server H --port
// P", "H" with "--path /?" or "--path /?day=1&prefix=9") give one key; a server
// reached by another host name or address is another key unless the name is
// set.
#ifndef KALVENOR_HOST_EXCHANGE_KEY_H_
#define KALVENOR_HOST_EXCHANGE_KEY_H_

#include <string>
#include <vector>

namespace kalvenor::host {

// server, port and path as the module gets them (server with or without
// "http://" or "https://").
std::string CanonicalExchange(const std::string& server, int port, const std::string& path);

// The keys that earlier hosts stored this exchange's calls under, other
// than key: the settings as written, the canonical URL with its query, and
// the canonical URL when key is a name.
std::vector<std::string> FormerExchanges(const std::string& server, int port, const std::string& path,
                                         const std::string& key);

// The key of hosts before the canonical form: the settings as written,
// "SERVER:PORT/PATH".
std::string LiteralExchange(const std::string& server, int port, const std::string& path);

// Empty when name may name an exchange; else why not. A name is printable
// and holds no "://", so that it never equals a canonical URL.
std::string CheckExchangeName(const std::string& name);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_EXCHANGE_KEY_H_
