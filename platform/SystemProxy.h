#pragma once
// The system's proxy for a protocol. On Linux the system setting is the environment's
// http_proxy and https_proxy (or their upper-case forms), turned into the per-protocol list
// form "http=host:port;https=host:port", and no_proxy.
#include <string>

namespace nimbora {

// Host and port for `protocol` from a per-protocol list ("http=host:port;https=..."). An empty
// list, or one without protocol + "=", gives empty host and port; only that form is understood.
void ParseProxyList(const std::string& list, const std::string& protocol, std::string& host,
                    std::string& port);

// One proxy address as the environment gives it.
struct TProxyAddress {
    std::string Host; // empty: no proxy
    std::string Port; // decimal
    bool Tls = false; // the proxy itself is spoken to over TLS (an https:// address)
};

// Host and port of a proxy address such as "http://user:pass@host:3128/" or "host:3128"
// (credentials dropped). Without a port, the scheme's: 80 for http:// and for an address
// without a scheme, 443 for https://. Empty for anything else (other schemes, IPv6 literals,
// bad ports).
TProxyAddress ParseProxyAddress(const std::string& url);

// "http=host:port" from a proxy address (see ParseProxyAddress); empty when it is unusable.
std::string ProxyListFromUrl(const std::string& url);

// The environment's proxy settings, read once at start-up: https_proxy (else HTTPS_PROXY) for
// https addresses, http_proxy (else HTTP_PROXY) for http addresses, and no_proxy (else
// NO_PROXY).
struct TSystemProxy {
    TProxyAddress Http, Https;
    std::string NoProxy;
};
TSystemProxy SystemProxyFromEnvironment();

// Whether a no_proxy list excludes the host: comma-separated host names that match the host
// itself and every name below it (a leading "." is the same), "*" for every host; ports in
// the list are ignored.
bool NoProxyExcludes(const std::string& noProxy, const std::string& host);

// The proxy that a request to this address goes through; an empty Host means directly.
TProxyAddress SystemProxyFor(const TSystemProxy& proxy, const std::string& url);

// The system's per-protocol proxy list ("http=host:port;https=host:port"); empty when none
// is set.
std::string SystemProxyList();

// Host and port of the system proxy for `protocol`; returns whether a system proxy is set.
bool ReadSystemProxy(const std::string& protocol, std::string& host, std::string& port);

} // namespace nimbora
