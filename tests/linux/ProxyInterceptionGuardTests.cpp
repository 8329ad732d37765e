#include "platform/linux/http/ProxyInterceptionGuard.h"
#include "support/RecordingLog.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace vmr::test {
namespace {

using Variables = std::map<std::string, std::string>;

InterceptionGuard::Decision decide(const Variables &variables, const std::string &url,
                                   bool allowProxy = false) {
    RecordingLog log;
    const ProxyInterceptionGuard guard(allowProxy, log);
    for (const char *name : {"SSLKEYLOGFILE", "no_proxy", "NO_PROXY", "http_proxy", "HTTP_PROXY",
                             "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
    for (const auto &[name, value] : variables)
        ::setenv(name.c_str(), value.c_str(), 1);
    InterceptionGuard::Decision decision = guard.decide(url);
    EXPECT_EQ(guard.decide(url).reason, decision.reason);
    EXPECT_EQ(log.lines().size(), decision.allowed ? 0u : 1u) << "a reason is told once";
    return decision;
}

TEST(ProxyInterceptionGuard, NamesTheVariableThatDecides) {
    struct Row {
        Variables variables;
        std::string url;
        std::string decisive;
    };
    const std::string secure = "https://ingest.example/1.0/consents";
    const std::string plain = "http://127.0.0.1:8080/";
    const std::string proxy = "http://user:secret@proxy.example:3128";
    for (const Row &row : std::vector<Row>{
             {{}, secure, ""},
             {{{"https_proxy", proxy}}, secure, "https_proxy"},
             {{{"HTTPS_PROXY", proxy}}, secure, "HTTPS_PROXY"},
             {{{"https_proxy", ""}, {"all_proxy", proxy}}, secure, "all_proxy"},
             {{{"ALL_PROXY", proxy}}, secure, "ALL_PROXY"},
             {{{"http_proxy", proxy}}, secure, ""},
             {{{"https_proxy", proxy}}, plain, ""},
             {{{"http_proxy", proxy}}, plain, "http_proxy"},
             {{{"all_proxy", proxy}}, plain, "all_proxy"},
             {{{"ALL_PROXY", proxy}}, plain, "ALL_PROXY"},
             {{{"HTTP_PROXY", proxy}}, plain, ""},
             {{{"https_proxy", proxy}}, "HTTPS://Ingest.Example/", "https_proxy"},
             {{{"https_proxy", proxy}}, "no address", ""},
             {{{"SSLKEYLOGFILE", "keys"}}, secure, "SSLKEYLOGFILE"},
             {{{"SSLKEYLOGFILE", ""}}, secure, ""},
         }) {
        const InterceptionGuard::Decision decision = decide(row.variables, row.url);
        EXPECT_EQ(decision.allowed, row.decisive.empty()) << decision.reason;
        EXPECT_THAT(decision.reason, testing::HasSubstr(row.decisive));
        EXPECT_THAT(decision.reason, testing::Not(testing::HasSubstr("secret")));
        EXPECT_EQ(decision.reason.empty(), decision.allowed);
    }
}

TEST(ProxyInterceptionGuard, AHostMayAllowTheProxyButNotTheKeyLog) {
    const std::string url = "https://ingest.example/";
    EXPECT_TRUE(decide({{"https_proxy", "p"}}, url, true).allowed);
    EXPECT_FALSE(decide({{"SSLKEYLOGFILE", "keys"}}, url, true).allowed);
}

TEST(ProxyInterceptionGuard, HonoursExceptions) {
    struct Row {
        const char *exceptions;
        const char *url;
        bool direct;
    };
    for (const Row &row : std::vector<Row>{
             {"*", "https://a.example/", true},
             {"a.example", "https://a.example/", true},
             {"A.EXAMPLE.", "https://a.example/", true},
             {".a.example", "https://a.example/", true},
             {".example", "https://b.a.example/", true},
             {"a.example", "https://ba.example/", false},
             {"b.example,a.example", "https://a.example/", true},
             {",,", "https://a.example/", false},
             {"a.example:443", "https://a.example/", true},
             {"a.example:8443", "https://a.example/", false},
             {"a.example:8443", "https://a.example:8443/", true},
             {"127.0.0.1:9", "http://127.0.0.1:9/", true},
             {"0.0.1", "http://127.0.0.1:9/", false},
             {"127.0.0.0/8", "http://127.4.5.6/", true},
             {"10.0.0.0/8", "http://127.0.0.1/", false},
             {"127.0.0.0/33", "http://127.0.0.1/", false},
             {"127.0.0.0/x", "http://127.0.0.1/", false},
             {"::1", "http://[::1]:9/", true},
             {"[0:0::1]", "http://[::1]:9/", true},
             {"[::1]:9", "http://[::1]:9/", true},
             {"::/64", "http://[::1]/", true},
             {"::1/129", "http://[::1]/", false},
             {":", "http://[::1]/", false},
         }) {
        const Variables variables{{"https_proxy", "p"}, {"http_proxy", "p"}};
        Variables lower = variables;
        lower["no_proxy"] = row.exceptions;
        EXPECT_EQ(decide(lower, row.url).allowed, row.direct) << row.exceptions << ' ' << row.url;
        Variables upper = variables;
        upper["NO_PROXY"] = row.exceptions;
        EXPECT_EQ(decide(upper, row.url).allowed, row.direct) << row.exceptions << ' ' << row.url;
    }
}

} // namespace
} // namespace vmr::test
