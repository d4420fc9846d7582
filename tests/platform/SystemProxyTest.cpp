#include "platform/SystemProxy.h"

#include "core/TextHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace nimbora {
namespace {

TEST(SystemProxy, ParsesPerProtocolLists) {
    struct Case {
        const char* List;
        const char* Protocol;
        const char* Host;
        const char* Port;
    };
    const Case cases[] = {
        {"http=proxy:3128", "http", "proxy", "3128"},
        {"HTTP=Proxy.Example:8080", "http", "proxy.example", "8080"},
        {"ftp=f:21;http=h:80;https=s:443", "http", "h", "80"},
        {"https=s:443", "http", "", ""},
        {"proxy:3128", "http", "", ""}, // a bare host and port is not understood
        {"", "http", "", ""},
        {"http=h", "http", "", "h"},
        {"http=:3128", "http", "", "3128"},
        {"http=h:", "http", "h", ""},
    };
    for (const Case& c : cases) {
        std::string host = "old", port = "old";
        ParseProxyList(c.List, c.Protocol, host, port);
        EXPECT_EQ(host, c.Host) << c.List;
        EXPECT_EQ(port, c.Port) << c.List;
    }
}

TEST(SystemProxy, ListFromProxyAddress) {
    struct Case {
        const char* Url;
        const char* List;
    };
    const Case cases[] = {
        {"http://proxy:3128/", "http=proxy:3128"},
        {"proxy:3128", "http=proxy:3128"},
        {"HTTP://Proxy.Example:8080", "http=Proxy.Example:8080"},
        {"http://user:secret@proxy:3128/", "http=proxy:3128"},
        {"http://us@er:p@ss@proxy:3128", "http=proxy:3128"},
        {"http://proxy", "http=proxy:80"},
        {"proxy", "http=proxy:80"},
        {"https://proxy/", "http=proxy:443"},
        {"  http://10.0.0.1:08080/path?x#y ", "http=10.0.0.1:8080"},
        {"socks5://proxy:1080", ""},
        {"http://[::1]:3128/", ""},
        {"http://proxy:0", ""},
        {"http://proxy:70000", ""},
        {"http://proxy:31x8", ""},
        {"http://pro;xy=:3128", ""},
        {"http://:3128", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProxyListFromUrl(c.Url), c.List) << c.Url;
    EXPECT_EQ(ProxyListFromUrl("http://" + std::string(5000, 'a') + ":80"), "");
}

// Sets the two environment variables for one test and restores them.
class ProxyEnvironment {
public:
    ProxyEnvironment(const char* lower, const char* upper) {
        Save("http_proxy", lower, Saved[0]);
        Save("HTTP_PROXY", upper, Saved[1]);
    }
    ~ProxyEnvironment() {
        Restore("http_proxy", Saved[0]);
        Restore("HTTP_PROXY", Saved[1]);
    }

private:
    static void Save(const char* name, const char* value, std::optional<std::string>& saved) {
        if (const char* old = std::getenv(name)) saved = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    static void Restore(const char* name, const std::optional<std::string>& saved) {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }
    std::optional<std::string> Saved[2];
};

TEST(SystemProxy, ReadsTheEnvironment) {
    struct Case {
        const char* Lower;
        const char* Upper;
        bool Enabled;
        const char* Host;
        const char* Port;
    };
    const Case cases[] = {
        {"http://a:1/", "http://b:2/", true, "a", "1"},
        {nullptr, "http://b:2/", true, "b", "2"},
        {"", "b:2", true, "b", "2"},
        {nullptr, nullptr, false, "", ""},
        {"socks5://a:1", nullptr, false, "", ""},
    };
    for (const Case& c : cases) {
        ProxyEnvironment environment(c.Lower, c.Upper);
        std::string host, port;
        EXPECT_EQ(ReadSystemProxy("http", host, port), c.Enabled);
        EXPECT_EQ(host, c.Host);
        EXPECT_EQ(port, c.Port);
    }
}

TEST(SystemProxy, DefaultPortFollowsTheProxyScheme) {
    struct Case {
        const char* Url;
        const char* Host;
        const char* Port;
        bool Tls;
    };
    const Case cases[] = {
        {"http://proxy", "proxy", "80", false},
        {"http://proxy/", "proxy", "80", false},
        {"proxy", "proxy", "80", false},
        {"HTTPS://proxy", "proxy", "443", true},
        {"https://u:p@proxy:8443/", "proxy", "8443", true},
        {"http://proxy:3128", "proxy", "3128", false},
        {"socks5://proxy", "", "", false},
        {"ftp://proxy", "", "", false},
    };
    for (const Case& c : cases) {
        const TProxyAddress a = ParseProxyAddress(c.Url);
        EXPECT_EQ(a.Host, c.Host) << c.Url;
        EXPECT_EQ(a.Port, c.Port) << c.Url;
        EXPECT_EQ(a.Tls, c.Tls) << c.Url;
    }
}

TEST(SystemProxy, NoProxyList) {
    struct Case {
        const char* List;
        const char* Host;
        bool Excluded;
    };
    const Case cases[] = {
        {"", "example.org", false},
        {"*", "example.org", true},
        {" * ", "anything", true},
        {"example.org", "example.org", true},
        {"example.org", "www.example.org", true},
        {"example.org", "EXAMPLE.ORG.", true},
        {".example.org", "example.org", true},
        {".example.org", "a.b.example.org", true},
        {"example.org", "badexample.org", false},
        {"example.org", "example.org.evil", false},
        {"www.example.org", "example.org", false},
        {"localhost, 127.0.0.1 ,.lan", "printer.lan", true},
        {"localhost,127.0.0.1", "127.0.0.1", true},
        {"localhost,127.0.0.1", "127.0.0.10", false},
        {"example.org:8080", "example.org", true},
        {".example.org:443,other", "www.example.org", true},
        {"::1", "::1", true},
        {"[::1]:80", "::1", true},
        {",,,", "example.org", false},
        {"*.example.org", "www.example.org", false}, // no patterns besides "*" alone
        {"Example.ORG", "www.example.org", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoProxyExcludes(c.List, c.Host), c.Excluded) << c.List << " / " << c.Host;
}

TEST(SystemProxy, EachAddressChoosesItsProxy) {
    TSystemProxy proxy;
    proxy.Http = {"hproxy", "3128", false};
    proxy.Https = {"sproxy", "443", true};
    proxy.NoProxy = "localhost,.lan";
    struct Case {
        const char* Url;
        const char* Host;
    };
    const Case cases[] = {
        {"http://example.org/a.jpg", "hproxy"},
        {"https://example.org/a.jpg", "sproxy"},
        {"HTTPS://Example.org:8443/", "sproxy"},
        {"https://user:pw@clouds.lan/x", ""},
        {"http://localhost:8080/", ""},
        {"https://[::1]/", "sproxy"},
        {"ftp://example.org/", ""},
        {"example.org/x", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemProxyFor(proxy, c.Url).Host, c.Host) << c.Url;
    proxy.Https = {};
    EXPECT_EQ(SystemProxyFor(proxy, "https://example.org/").Host, ""); // no https proxy: direct
}

TEST(SystemProxy, ReadsTheHttpsAndNoProxyVariables) {
    struct Case {
        const char* HttpsLower;
        const char* HttpsUpper;
        const char* NoLower;
        const char* NoUpper;
        const char* HttpsHost;
        const char* NoProxy;
    };
    const Case cases[] = {
        {"http://s:1/", "http://S:2/", "a", "B", "s", "a"},
        {nullptr, "https://S", nullptr, "B", "S", "B"},
        {nullptr, nullptr, nullptr, nullptr, "", ""},
    };
    const char* names[] = {"https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"};
    std::optional<std::string> saved[4];
    for (int i = 0; i < 4; ++i)
        if (const char* old = std::getenv(names[i])) saved[i] = old;
    for (const Case& c : cases) {
        const char* values[] = {c.HttpsLower, c.HttpsUpper, c.NoLower, c.NoUpper};
        for (int i = 0; i < 4; ++i) {
            if (values[i])
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
        ProxyEnvironment http("http://h:8/", nullptr);
        const TSystemProxy proxy = SystemProxyFromEnvironment();
        EXPECT_EQ(proxy.Http.Host, "h");
        EXPECT_EQ(proxy.Https.Host, c.HttpsHost);
        EXPECT_EQ(proxy.NoProxy, c.NoProxy);
        std::string host, port;
        ReadSystemProxy("https", host, port);
        EXPECT_EQ(host, LowerAscii(c.HttpsHost));
    }
    for (int i = 0; i < 4; ++i) {
        if (saved[i])
            setenv(names[i], saved[i]->c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

} // namespace
} // namespace nimbora
