/*
 * Pins what clients and servers must agree on: the exact bytes of the odbc.v1 messages, the names
 * and order of the service's methods, the enum's names and the text made from gRPC statuses.
 * Message tests compare the output of SerializeAsString with fixed bytes or read fields back after
 * ParseFromString, while the service and enum tests read the generated descriptors. No server or
 * channel is opened and the tests share no state, so they can run in any order.
 */
#include <string>

#include <gtest/gtest.h>

#include "odbc.grpc.pb.h"
#include "protocol/status.h"

namespace qob::testing {
namespace {

using namespace odbc::v1;

TEST(Protocol, EmptyAuthInLoginIsEncodedAsField4WithLengthZero) {
  InitializationRequest request;
  // Taking the mutable pointer is enough to mark the submessage as present, even though nothing is
  // set in it.
  request.mutable_auth();
  // The tag is 4 * 8 + 2 = 34 = 0x22. The explicit size keeps the trailing zero byte, which a
  // plain C string would drop.
  EXPECT_EQ(request.SerializeAsString(), std::string("\x22\x00", 2));
}

TEST(Protocol, EmptyMessagesEncodeToAndDecodeFromZeroBytes) {
  CloseQueryResponse closeQuery;
  LoadRequest loadRequest;
  LoadResponse loadResponse;
  DummyRequest dummy;
  for (google::protobuf::Message* m : std::initializer_list<google::protobuf::Message*>{
           &closeQuery, &loadRequest, &loadResponse, &dummy}) {
    EXPECT_EQ(m->SerializeAsString(), "") << m->GetTypeName();
    EXPECT_TRUE(m->ParseFromString("")) << m->GetTypeName();
  }
}

TEST(Protocol, ResponseWithoutSchemaReadsAsNoColumns) {
  QueryResponse response;
  ASSERT_TRUE(response.ParseFromString(""));
  EXPECT_FALSE(response.has_resp_schema());
  // Reading an unset submessage yields its default instance, so the sizes can be asked for without
  // checking presence first.
  EXPECT_EQ(response.resp_schema().column_name_size(), 0);
  EXPECT_EQ(response.resp_schema().column_type_size(), 0);
  EXPECT_EQ(response.resp_schema().column_size_size(), 0);
}

TEST(Protocol, UnknownColumnTypesSurviveARoundTrip) {
  schema in;
  // The enum names 0 to 19, so 25 lies above the range and -3 below it. Both must stay in the
  // field as plain numbers; if parsing set them aside as unknown, the size below would be 0.
  in.add_column_type(static_cast<datatype>(25));
  in.add_column_type(static_cast<datatype>(-3));
  schema out;
  ASSERT_TRUE(out.ParseFromString(in.SerializeAsString()));
  ASSERT_EQ(out.column_type_size(), 2);
  EXPECT_EQ(out.column_type(0), 25);
  EXPECT_EQ(out.column_type(1), -3);
}

TEST(Protocol, ColumnTypesArePacked) {
  schema s;
  // STRING is 3 and INT64 is 10, which gives the bytes 03 and 0a. Unpacked, each value would carry
  // its own tag: 18 03 18 0a.
  s.add_column_type(STRING);
  s.add_column_type(INT64);
  // Field 3, wire type 2 (length-delimited), two one-byte varints.
  EXPECT_EQ(s.SerializeAsString(), std::string("\x1a\x02\x03\x0a", 4));
}

TEST(Protocol, MethodPathsAndOrder) {
  const auto* service =
      google::protobuf::DescriptorPool::generated_pool()->FindServiceByName("odbc.v1.QOBService");
  ASSERT_NE(service, nullptr);
  ASSERT_EQ(service->full_name(), "odbc.v1.QOBService");
  const char* expected[][2] = {{"InitializeConnection", "unary"},
                               {"Begin", "unary"},
                               {"Close", "unary"},
                               {"Exec", "unary"},
                               {"Query", "server"},
                               {"CloseQuery", "unary"},
                               {"Load", "client"}};
  ASSERT_EQ(service->method_count(), 7);
  // The index ties each method to its place in the service, so reordering the methods fails here
  // even when no name changes.
  for (int i = 0; i < 7; ++i) {
    const auto* m = service->method(i);
    EXPECT_EQ(m->name(), expected[i][0]);
    EXPECT_EQ("/" + service->full_name() + "/" + m->name(),
              std::string("/odbc.v1.QOBService/") + expected[i][0]);
    std::string kind = m->server_streaming()   ? "server"
                       : m->client_streaming() ? "client"
                                               : "unary";
    EXPECT_EQ(kind, expected[i][1]) << m->name();
  }
  EXPECT_EQ(service->file()->name(), "odbc.proto");
}

TEST(Protocol, DatatypeNamesByNumberAndBack) {
  // A name's index is its number: 3 gives "STRING", and parsing "STRING" must give 3 again.
  const char* names[] = {"UNDEF",     "NULL",     "BYTEARRAY", "STRING",  "INT8",
                         "UINT8",     "INT16",    "UINT16",    "INT32",   "UINT32",
                         "INT64",     "UINT64",   "FLOAT32",   "FLOAT64", "BOOL",
                         "TIMESTAMP", "DATETIME", "DATE",      "TIME",    "UUID"};
  const auto* e = datatype_descriptor();
  ASSERT_EQ(e->value_count(), 20);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(datatype_Name(static_cast<datatype>(i)), names[i]);
    datatype parsed;
    ASSERT_TRUE(datatype_Parse(names[i], &parsed));
    EXPECT_EQ(parsed, i);
  }
}

TEST(Protocol, StatusText) {
  EXPECT_EQ(protocol::StatusText(grpc::Status(grpc::StatusCode::UNAVAILABLE, "no route")),
            "rpc error: code = Unavailable desc = no route");
  EXPECT_EQ(protocol::StatusText(grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, "big")),
            "rpc error: code = ResourceExhausted desc = big");
  EXPECT_EQ(protocol::CodeName(grpc::StatusCode::UNAUTHENTICATED), "Unauthenticated");
  // 42 is not a gRPC status code, so the name falls back to the number.
  EXPECT_EQ(protocol::CodeName(static_cast<grpc::StatusCode>(42)), "Code(42)");
}

}  // namespace
}  // namespace qob::testing
