#include "Client/CConnectionCache.h"
#include "QXThreads/CArgumentException.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

CConnectionId connection(uint32_t id, const std::string& ip, unsigned short port,
                         TConnectionIdType type = ConnectionIdTypeTcp, int callerRef = 0) {
    CSocketAddress address;
    address.setIp(ip);
    address.setPort(port);
    return CConnectionId(id, address, type, callerRef);
}

std::string ids(const std::vector<CConnectionId>& connections) {
    std::string text;
    for (const CConnectionId& id : connections) {
        text += (text.empty() ? "" : " ") + id.toString();
    }
    return text;
}

// Runs the steps and returns the exception text of the last refused call ("" when none).
std::string refusal(const std::function<void()>& step) {
    try {
        step();
    } catch (const QX_Common::CArgumentException& exception) {
        return exception.getMessage();
    }
    return "";
}

struct CCacheCase {
    const char* name;
    // Fills the cache and acts on it; returns the text of a refusal, if any.
    std::function<std::string(CConnectionCache&)> act;
    const char* refused;
    const char* connections;
    const char* current;
};

void PrintTo(const CCacheCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class CConnectionCacheCases : public ::testing::TestWithParam<CCacheCase> {};

TEST_P(CConnectionCacheCases, Run) {
    const CCacheCase& testCase = GetParam();
    CConnectionCache cache;
    EXPECT_EQ(testCase.refused, testCase.act(cache));
    EXPECT_EQ(testCase.connections, ids(cache.getConnections()));
    EXPECT_EQ(testCase.current, cache.getCurrent().toString());
}

const std::string a = "(type=tcp,id=1,remoteAddress=(IP=10.0.0.1,port=443))";

const CCacheCase cacheCases[] = {
    {"AddingTheSameIdTwiceIsRefused",
     [](CConnectionCache& cache) {
         cache.addConnection(connection(1, "10.0.0.1", 443));
         return refusal([&] { cache.addConnection(connection(1, "10.0.0.1", 443)); });
     },
     "Exception: (type=tcp,id=1,remoteAddress=(IP=10.0.0.1,port=443)): Connection already exists", a.c_str(), "(unset)"},
    {"AnotherConnectionToACachedAddressIsRefused",
     [](CConnectionCache& cache) {
         cache.addConnection(connection(1, "10.0.0.1", 443));
         cache.setCurrent(connection(1, "10.0.0.1", 443));
         return refusal([&] { cache.addConnection(connection(2, "10.0.0.1", 443)); });
     },
     "Exception: (type=tcp,id=2,remoteAddress=(IP=10.0.0.1,port=443)): Connection already exists", a.c_str(), a.c_str()},
    {"OneAddressWithTwoPortsIsTwoServers",
     [](CConnectionCache& cache) {
         cache.addConnection(connection(1, "10.0.0.1", 443));
         cache.addConnection(connection(2, "10.0.0.1", 444));
         return std::string();
     },
     "", "(type=tcp,id=1,remoteAddress=(IP=10.0.0.1,port=443)) (type=tcp,id=2,remoteAddress=(IP=10.0.0.1,port=444))",
     "(unset)"},
    {"RemovingAnUncachedIdIsRefusedAndKeepsTheCurrentId",
     [](CConnectionCache& cache) {
         cache.addConnection(connection(1, "10.0.0.1", 443));
         cache.setCurrent(connection(1, "10.0.0.1", 443));
         return refusal([&] { cache.removeConnection(connection(2, "10.0.0.2", 443)); });
     },
     "Exception: (type=tcp,id=2,remoteAddress=(IP=10.0.0.2,port=443)): Connection does not exist", a.c_str(), a.c_str()},
    {"RemovingTheCurrentIdUnsetsIt",
     [](CConnectionCache& cache) {
         cache.addConnection(connection(1, "10.0.0.1", 443));
         cache.setCurrent(connection(1, "10.0.0.1", 443, ConnectionIdTypeTcp, 7));
         // The caller reference takes no part in the comparison.
         cache.removeConnection(connection(1, "10.0.0.1", 443, ConnectionIdTypeTcp, 3));
         return std::string();
     },
     "", "", "(unset)"},
    {"RemovingAnotherIdKeepsTheCurrentId",
     [](CConnectionCache& cache) {
         cache.addConnection(connection(1, "10.0.0.1", 443));
         cache.addConnection(connection(2, "10.0.0.2", 443));
         cache.setCurrent(connection(1, "10.0.0.1", 443));
         cache.removeConnection(connection(2, "10.0.0.2", 443));
         return std::string();
     },
     "", a.c_str(), a.c_str()},
    {"ClearEmptiesTheSetAndUnsetsTheCurrentId",
     [](CConnectionCache& cache) {
         cache.addConnection(connection(1, "10.0.0.1", 443));
         cache.addConnection(connection(2, "10.0.0.2", 443));
         cache.setCurrent(connection(2, "10.0.0.2", 443));
         cache.clear();
         return std::string();
     },
     "", "", "(unset)"},
    {"ConnectionsComeInOrderOfKindThenIdThenAddress",
     [](CConnectionCache& cache) {
         cache.addConnection(connection(5, "10.0.0.5", 1));
         cache.addConnection(connection(2, "10.0.0.9", 1));
         cache.addConnection(connection(9, "10.0.0.1", 1, ConnectionIdTypeUdp));
         cache.addConnection(connection(2, "10.0.0.3", 1));
         return std::string();
     },
     "", "(type=udp,id=9,remoteAddress=(IP=10.0.0.1,port=1)) (type=tcp,id=2,remoteAddress=(IP=10.0.0.3,port=1)) "
         "(type=tcp,id=2,remoteAddress=(IP=10.0.0.9,port=1)) (type=tcp,id=5,remoteAddress=(IP=10.0.0.5,port=1))",
     "(unset)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CConnectionCacheCases, ::testing::ValuesIn(cacheCases),
                         [](const ::testing::TestParamInfo<CCacheCase>& info) { return info.param.name; });

TEST(CConnectionCacheTest, FindByAddressGivesTheCachedIdOrAnUnsetOne) {
    CConnectionCache cache;
    CSocketAddress wanted;
    wanted.setIp("10.0.0.2");
    wanted.setPort(443);
    EXPECT_FALSE(cache.findByAddress(wanted).isSet());
    cache.addConnection(connection(1, "10.0.0.1", 443));
    cache.addConnection(connection(2, "10.0.0.2", 443, ConnectionIdTypeTcp, 9));
    EXPECT_EQ(connection(2, "10.0.0.2", 443), cache.findByAddress(wanted));
    EXPECT_EQ(9, cache.findByAddress(wanted).getCallerRef());
    wanted.setPort(444);
    EXPECT_FALSE(cache.findByAddress(wanted).isSet());
    EXPECT_TRUE(cache.contains(connection(1, "10.0.0.1", 443)));
    EXPECT_FALSE(cache.contains(connection(1, "10.0.0.1", 444)));
}

} // namespace
