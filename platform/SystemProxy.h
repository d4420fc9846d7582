#pragma once
// The system's proxy for a protocol. On Linux the system setting is the environment's
// http_proxy (else HTTP_PROXY), turned into the per-protocol list form "http=host:port".
#include <string>

namespace nimbora {

// Host and port for `protocol` from a per-protocol list ("http=host:port;https=..."). An empty
// list, or one without protocol + "=", gives empty host and port; only that form is understood.
void ParseProxyList(const std::string& list, const std::string& protocol, std::string& host,
                    std::string& port);

// "http=host:port" from a proxy address such as "http://user:pass@host:3128/" or "host:3128"
// (credentials dropped, port 1080 when none is given). Empty for anything that is not a plain
// HTTP proxy address.
std::string ProxyListFromUrl(const std::string& url);

// The system's per-protocol proxy list; empty when none is set.
std::string SystemProxyList();

// Host and port of the system proxy for `protocol`; returns whether a system proxy is set.
bool ReadSystemProxy(const std::string& protocol, std::string& host, std::string& port);

} // namespace nimbora
