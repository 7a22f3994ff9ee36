// The frequency extended-attributes service as a generated class, run over two controllers
// in memory. The client only sets attributes: getExtendedAttributes has no call, but both
// dispatchers handle it.

#include "ClientFrequencyExtendedAttributesService.zelk.h"
#include "tests/Extensions/ServiceTestSupport.h"

#include <gtest/gtest.h>

using ServiceTest::CServicePair;
using ServiceTest::CServing;

namespace {

// Serving side, with a ZELK_SERVE for both methods, getExtendedAttributes included, so the serving
// side can answer it.
class CAttributesImpl : public CClientFrequencyExtendedAttributesServiceImpl, public CServing {
public:
    ZELK_SERVE(getExtendedAttributes, CGetFrequencyExtendedAttributesRequest,
               GetFrequencyExtendedAttributesResponse)
    ZELK_SERVE(setExtendedAttributes, CSetFrequencyExtendedAttributesRequest, RpcVoid)
};

using CAttributesPair = CServicePair<CClientFrequencyExtendedAttributesService, CAttributesImpl>;

// getExtendedAttributes is the only row whose flag is false. setExtendedAttributes, index 1, sends
// a request whose keywords are present and empty.
CAttributesPair attributesPair() {
    using S = CClientFrequencyExtendedAttributesService;
    return CAttributesPair({
        ZELK_RPC(S, getExtendedAttributes, GetFrequencyExtendedAttributesRequest,
                 CGetFrequencyExtendedAttributesResponse, false, "frequency: 100",
                 "extended_attributes { open_for_nomination: true language: 'fr' maturity_rating: 2 "
                 "search_keywords: 'jazz, late' }"),
        ZELK_RPC(S, setExtendedAttributes, SetFrequencyExtendedAttributesRequest, CRpcVoid, true,
                 "frequency: 100 extended_attributes { search_keywords: '' }", ""),
    });
}

} // namespace

TEST(FrequencyExtendedAttributesServiceTest, ExceptionCodes) {
    SchemaTest::checkEnum("ClientFrequencyExtendedAttributesServiceExceptionCode.ExceptionCode",
                          {{"UNAUTHORIZED", 1}, {"STATE_INVALID", 16}});
}

TEST(FrequencyExtendedAttributesServiceTest, ClientFrequencyExtendedAttributesService) {
    ServiceTest::checkWholeService(attributesPair(), "ClientFrequencyExtendedAttributesService",
                                   {{2, "2"}, {-1, "-1"}});
}

TEST(FrequencyExtendedAttributesServiceTest, EmptyKeywordsTravelPresentAndEmpty) {
    CAttributesPair pair = attributesPair();
    // Sends setExtendedAttributes, index 1. The hex comparison that follows prints readable bytes
    // on a mismatch.
    pair.call(1);
    // frequency 100, then extended_attributes holding field 4 with no bytes.
    EXPECT_EQ(SchemaTest::hex(pair.lastRequest().request().request_message()),
              SchemaTest::hex(SchemaTest::bytes("08 64 12 02 22 00")));

    // From here on the implementation refuses calls with 16, STATE_INVALID in the enumeration, and
    // an empty pin-board list.
    pair.impl.onCall = ServiceTest::refuse(16, {});
    std::shared_ptr<RpcTest::CCallRecord> record = pair.call(1);
    // The refusal still completes the call once, with the code visible as remoteException.
    ASSERT_EQ(record->invocations, 1);
    EXPECT_EQ(record->remoteException, 16);
}
