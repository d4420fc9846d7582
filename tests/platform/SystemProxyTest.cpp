#include "platform/SystemProxy.h"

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
        {"http://proxy", "http=proxy:1080"},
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
        Save("http_proxy", lower, saved_[0]);
        Save("HTTP_PROXY", upper, saved_[1]);
    }
    ~ProxyEnvironment() {
        Restore("http_proxy", saved_[0]);
        Restore("HTTP_PROXY", saved_[1]);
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
    std::optional<std::string> saved_[2];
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

} // namespace
} // namespace nimbora
