#include "linux/HTTPClient.h"
#include "platform/linux/OwnedDescriptor.h"
#include "support/Certificates.h"
#include "support/Gzip.h"
#include "support/RawServer.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <sys/socket.h>

#include <atomic>

namespace vmr::test {
namespace {

using testing::HasSubstr;

constexpr std::size_t mebibyte = std::size_t{1024} * 1024;

HTTPOutcome answerTo(const std::string &bytes, bool closeAfter = true) {
    RawServer server([&](RawServer::Connection &connection) {
        connection.readRequest();
        connection.write(bytes);
        if (!closeAfter)
            connection.waitForClose();
    });
    HTTPClient client;
    return client.get(server.address());
}

TEST(TransportFailure, RefusesAddressesBeforeAnythingIsSent) {
    struct Row {
        std::string url;
        std::int64_t code;
        std::string detail;
    };
    HTTPClient client;
    for (const Row &row : std::vector<Row>{
             {"", -1002, "https://"},
             {"x?a=1", -1002, "https://"},
             {"ftp://127.0.0.1/", -1002, "use https"},
             {"file:///etc/passwd", -1000, "host"},
             {"https://127.0.0.1:99999/", -1000, "port"},
             {"https://a b/", -1000, "host"},
             {"https://user:secret@127.0.0.1/", -1000, "password"},
             {"http://ingest.example/", -1022, "use https"},
             {"http://127.1/", -1022, "loopback"},
         }) {
        const HTTPOutcome outcome = client.get(row.url);
        EXPECT_EQ(errorCode(outcome), row.code) << row.url;
        EXPECT_THAT(errorDetail(outcome), HasSubstr(row.detail)) << row.url;
        EXPECT_THAT(errorDetail(outcome), testing::Not(HasSubstr("secret")));
    }
}

TEST(TransportFailure, RefusesHeadersThatWouldInjectLines) {
    RawServer server(answerAlways(httpResponse("200 OK", "")));
    HTTPClient client;
    const auto codeOf = [&](const std::string &name, const std::string &value) {
        return errorCode(client.send({server.address(), "GET", {{name, value}}, {}}));
    };
    EXPECT_EQ(codeOf("X-Bundle-Identifier", "a\r\nX-Evil: 1"), -1000);
    EXPECT_EQ(codeOf("X-Api-Key", "a\nb"), -1000);
    EXPECT_EQ(codeOf("X-Api-Key", std::string("a\0b", 3)), -1000);
    EXPECT_EQ(codeOf("Bad Name", "a"), -1000);
    EXPECT_EQ(codeOf("", "a"), -1000);
    EXPECT_EQ(errorCode(client.send({server.address(), "GE T", {}, {}})), -1000);
    EXPECT_EQ(server.connections(), 0u);
    EXPECT_EQ(codeOf("X-Api-Key", "caf\xc3\xa9\ttab;"), 0);
}

TEST(TransportFailure, NamesWhatTheNetworkDid) {
    HTTPClient client;
    // Nobody listens at a port that is taken, and nobody else can.
    const OwnedDescriptor taken(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in place{};
    place.sin_family = AF_INET;
    place.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof place;
    ASSERT_EQ(::bind(taken.get(), reinterpret_cast<sockaddr *>(&place), size), 0);
    ASSERT_EQ(::getsockname(taken.get(), reinterpret_cast<sockaddr *>(&place), &size), 0);
    const HTTPOutcome refused =
        client.get("http://127.0.0.1:" + std::to_string(ntohs(place.sin_port)) + "/");
    EXPECT_EQ(errorCode(refused), -1004);
    EXPECT_THAT(refused.error->description(), HasSubstr("\"Could not connect to the server.\""));
    EXPECT_EQ(refused.error->domain, "NSURLErrorDomain");
    EXPECT_FALSE(refused.statusCode);
    EXPECT_FALSE(errorDetail(refused).empty());

    RawServer rude([](RawServer::Connection &connection) { connection.readRequest(); });
    EXPECT_EQ(errorCode(client.get(rude.address())), -1005);

    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
    EXPECT_EQ(errorCode(answerTo(head + "short")), -1005);
    EXPECT_EQ(errorCode(answerTo("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab")),
              -1005);
    EXPECT_EQ(
        errorCode(answerTo("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n[]")),
        -1103);
}

TEST(TransportFailure, AnAnswerThatIsNotHTTPIsNoErrorAndHasNoStatus) {
    const HTTPOutcome outcome = answerTo("220 mail.example ESMTP\r\n");
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(outcome.statusCode);
}

TEST(TransportFailure, EndsWhenNothingMoves) {
    const CertificateAuthority authority; // there may be no system's to begin a handshake with
    CurlOptions options;
    options.certificateAuthorityFile = authority.file();
    options.idleTimeout = std::chrono::milliseconds(150);
    HTTPClient client(options);
    // Before the answer, within its head, and within its body.
    for (const char *said : {"", "HTTP/1.1 200 OK\r\nContent-Le",
                             "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf"}) {
        RawServer stalled([said](RawServer::Connection &connection) {
            connection.write(said);
            connection.waitForClose();
        });
        const HTTPOutcome outcome = client.get(stalled.address());
        EXPECT_EQ(errorCode(outcome), -1001) << said;
        EXPECT_THAT(outcome.error->description(), HasSubstr("\"The request timed out.\""));
    }
    RawServer silent(silence);
    EXPECT_EQ(errorCode(client.get(silent.address("https"))), -1001) << "in the handshake";
}

TEST(TransportFailure, AnAnswerThatMovesMayTakeLongerThanTheIdleTime) {
    RawServer slow([](RawServer::Connection &connection) {
        connection.readRequest();
        connection.write("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n");
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            connection.write("x");
        }
    });
    CurlOptions options;
    options.idleTimeout = std::chrono::milliseconds(1500);
    HTTPClient client(options);
    EXPECT_EQ(client.get(slow.address()).body.bytes(), std::string(20, 'x'));
}

TEST(TransportFailure, AnAnswerThatDripsEndsInTime) {
    for (const char *head : {"", "HTTP/1.1 200 OK\r\n\r\n"}) {
        RawServer dripping([head](RawServer::Connection &connection) {
            connection.readRequest();
            const std::string drop = *head == '\0' ? "HTTP/1.1 100 Continue\r\n\r\n" : "x";
            connection.write(head);
            while (connection.write(drop))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        CurlOptions options;
        options.wholeTimeout = std::chrono::milliseconds(300);
        HTTPClient client(options);
        EXPECT_EQ(errorCode(client.get(dripping.address())), -1001) << head;
    }
}

TEST(TransportFailure, BoundsResponses) {
    const HTTPOutcome full = answerTo(httpResponse("200 OK", std::string(mebibyte, 'x')));
    EXPECT_EQ(full.body.size(), mebibyte);
    const HTTPOutcome over = answerTo(httpResponse("200 OK", std::string(mebibyte + 1, 'x')));
    EXPECT_EQ(errorCode(over), -1103);
    EXPECT_THAT(errorDetail(over), HasSubstr("1048576"));
    EXPECT_TRUE(over.body.empty());
    EXPECT_EQ(errorCode(answerTo(httpResponse("200 OK", gzip(std::string(2 * mebibyte, 'x')),
                                              "Content-Encoding: gzip\r\n"))),
              -1103);

    const auto endless = [](const std::string &head, const std::string &part) {
        RawServer server([&](RawServer::Connection &connection) {
            connection.readRequest();
            connection.write(head);
            while (connection.write(part)) {
            }
        });
        HTTPClient client;
        return errorCode(client.get(server.address()));
    };
    EXPECT_EQ(endless("HTTP/1.1 200 OK\r\n\r\n", std::string(4096, 'x')), -1103);
    EXPECT_EQ(endless("HTTP/1.1 200 ", "endless "), -1103) << "no want of memory";
    EXPECT_EQ(endless("HTTP/1.1 200 OK\r\n", "X-More: " + std::string(1000, 'x') + "\r\n"), -1103);
}

TEST(TransportFailure, DecodesWholeBodiesAndRefusesDamagedOnes) {
    const std::string text = "{\"answer\":\"" + std::string(50'000, 'y') + "\"}";
    const auto encoded = [](const std::string &body, const std::string &encoding) {
        return answerTo(httpResponse("200 OK", body, "Content-Encoding: " + encoding + "\r\n"));
    };
    EXPECT_EQ(encoded(gzip(text), "gzip").body.bytes(), text);
    EXPECT_EQ(encoded(deflated(text, 15), "deflate").body.bytes(), text);
    EXPECT_EQ(encoded(deflated(text, -15), "deflate").body.bytes(), text);
    EXPECT_EQ(encoded(text, "identity").body.bytes(), text);
    EXPECT_EQ(encoded("", "gzip").statusCode, 200);

    const std::string packed = gzip(text);
    for (const std::size_t kept : {packed.size() - 1, packed.size() / 2, std::size_t{5}}) {
        const HTTPOutcome outcome = encoded(packed.substr(0, kept), "gzip");
        EXPECT_EQ(errorCode(outcome), -1015) << kept;
        EXPECT_TRUE(outcome.body.empty());
    }
    EXPECT_EQ(errorCode(encoded("this is no gzip", "gzip")), -1015);
    EXPECT_EQ(errorCode(encoded(text, "br")), -1015);
}

TEST(TransportFailure, AConnectionThatWasClosedMeanwhileIsReplaced) {
    RawServer oneShot([](RawServer::Connection &connection) {
        connection.readRequest();
        connection.writeLast(httpResponse("200 OK", "x"));
    });
    HTTPClient client;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(client.send({oneShot.address(), "POST", {}, Data("b")}).statusCode, 200);
}

TEST(TransportFailure, ARequestIsSentOnceWhenTheKeptConnectionBringsNothing) {
    // The first request is answered; the next one on the same connection is taken and never is.
    std::atomic<int> taken{0};
    RawServer server([&taken](RawServer::Connection &connection) {
        while (!connection.readRequest().empty()) {
            if (++taken % 2 == 0)
                return;
            connection.write(httpResponse("200 OK", "x"));
        }
    });
    HTTPClient client;
    for (const std::size_t size : {std::size_t{1}, mebibyte}) {
        const HTTPRequest request{server.address(), "POST", {}, Data(std::string(size, 'b'))};
        EXPECT_EQ(client.send(request).statusCode, 200);
        const HTTPOutcome lost = client.send(request);
        EXPECT_EQ(errorCode(lost), -1005);
        EXPECT_THAT(errorDetail(lost), HasSubstr("kept connection"));
    }
    EXPECT_EQ(taken, 4);
    EXPECT_EQ(server.connections(), 2u);
}

} // namespace
} // namespace vmr::test
